#include "secret_service_probe.h"

#include <QAtomicInt>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace tressel {

namespace {
// The bus the secret-service clients would use. An unset address is not handed to the
// D-Bus library, which would try to autolaunch a bus through X11.
QString sessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QString socket = runtime + QStringLiteral("/bus");
    if (!QFileInfo::exists(socket)) return {};
    return QStringLiteral("unix:path=") + socket;
}
}  // namespace

QCoro::Task<SecretServiceState> probeSecretService(std::chrono::milliseconds limit) {
    const QString address = sessionBusAddress();
    if (address.isEmpty()) co_return SecretServiceState{false, QStringLiteral("no session bus")};

    static QAtomicInt serial;
    const QString name = QStringLiteral("velunar-secret-probe-%1").arg(serial.fetchAndAddRelaxed(1));
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{name};

    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) co_return SecretServiceState{false, QStringLiteral("session bus unreachable")};

    // The default collection must exist and be unlocked: otherwise the first write asks the
    // user to create or unlock a keyring. The call also starts an activatable service.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    struct LaterDeleter {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    const std::unique_ptr<QDBusPendingCallWatcher, LaterDeleter> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(get, static_cast<int>(limit.count()))));
    // The bus ends the call itself after the limit; the signal's own limit is a backstop.
    if (!watcher->isFinished()) {
        const auto done =
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished, limit + std::chrono::milliseconds(200));
        if (!done) co_return SecretServiceState{false, QStringLiteral("secret service did not answer")};
    }
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
        const auto type = reply.error().type();
        if (type == QDBusError::ServiceUnknown)
            co_return SecretServiceState{false, QStringLiteral("no secret service")};
        if (type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod)
            co_return SecretServiceState{false, QStringLiteral("no default keyring (creating one needs a prompt)")};
        co_return SecretServiceState{false, QStringLiteral("secret service error: ") + reply.error().message()};
    }
    if (reply.value().variant().toBool())
        co_return SecretServiceState{false, QStringLiteral("default keyring locked (unlocking needs a prompt)")};
    co_return SecretServiceState{true, {}};
}

}  // namespace tressel
