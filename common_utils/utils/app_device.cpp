#include "common_utils/utils/app_device.h"

#include "common_utils/utils/device_utils.h"
#include "engine/services.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <exception>

Q_LOGGING_CATEGORY(lcAppDevice, "velunar.device")

namespace {
// encodeURIComponent leaves these unescaped besides the RFC 3986 unreserved set.
QString encodeUriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}
}  // namespace

QString AppDevice::stripBraces(const QString& machineId) {
    if (machineId.size() > 2 && machineId.startsWith(QLatin1Char('{')) && machineId.endsWith(QLatin1Char('}')))
        return machineId.mid(1, machineId.size() - 2);
    return machineId;
}

QCoro::Task<void> AppDevice::ensureInitialized(tressel::SecureStorage* store) {
    QPointer<tressel::SecureStorage> storage(store);
    // The advertising identifier exists only on phones; the desktop request fails.
    qCDebug(lcAppDevice).noquote() << QStringLiteral(
        "oaid error  ------> advertising identifier unavailable on the desktop");
    // The fields that do not come from the secure store are set before it is asked, so
    // no request ever waits on it for them.
    try {
        const DeviceInfo& info = DeviceUtils::info();
        model = encodeUriComponent(info.computerName);
        systemVersion = info.productName;
        userAgent = QString();
        isXiaomi = false;
        isAndroidTv = false;
    } catch (const std::exception& e) {
        qCDebug(lcAppDevice).noquote() << QStringLiteral("获取设备信息error: ") + QString::fromLocal8Bit(e.what());
    }
    os = DeviceUtils::info().osName;
    try {
        std::optional<QString> id;
        if (storage) {
            id = co_await storage->read(kDeviceIdKey);
        }
        if (id) {
            deviceId = *id;
        } else if (const auto machineId = DeviceUtils::info().machineId) {
            // Used at once; keeping it for the next start may take the store a moment.
            deviceId = stripBraces(*machineId);
            if (storage) co_await storage->write(kDeviceIdKey, deviceId);
        } else {
            deviceId = QString();
        }
    } catch (const std::exception& e) {
        qCDebug(lcAppDevice).noquote() << QStringLiteral("获取设备信息error: ") + QString::fromLocal8Bit(e.what());
    }
}

void AppDevice::reset() {
    deviceId.clear();
    model.clear();
    systemVersion.clear();
    os.clear();
    userAgent.clear();
    isXiaomi = false;
    isAndroidTv = false;
}
