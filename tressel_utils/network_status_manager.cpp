/*
 * Turns the platform's connectivity events into networkChanged signals and passes them to
 * controllers. listenNetwork waits for the first frame, then startListening takes a snapshot and
 * subscribes; the subscription lambda drops a replay of that snapshot, maps the kinds and emits
 * from the event loop. NetworkMixin ties this to a controller, from onPageInit to dispose.
 */
#include "tressel_utils/network_status_manager.h"

#include "engine/services.h"
#include "tressel_utils/first_frame.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNetwork, "velunar.network")

namespace {
// The function-local static is built on first use, and the QPointer turns null by itself when the
// service is deleted.
QPointer<tressel::Connectivity>& defaultPlatform() {
    static QPointer<tressel::Connectivity> p;
    return p;
}
}  // namespace

NetworkType networkTypeFrom(tressel::ConnectivityKind kind) {
    switch (kind) {
    case tressel::ConnectivityKind::Bluetooth:
        return NetworkType::bluetooth;
    case tressel::ConnectivityKind::Wifi:
        return NetworkType::wifi;
    case tressel::ConnectivityKind::Ethernet:
        return NetworkType::ethernet;
    case tressel::ConnectivityKind::Mobile:
        return NetworkType::mobile;
    case tressel::ConnectivityKind::None:
        return NetworkType::none;
    case tressel::ConnectivityKind::Vpn:
        return NetworkType::vpn;
    case tressel::ConnectivityKind::Other:
        return NetworkType::other;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled one.
    return NetworkType::other;
}

NetworkStatusManager::NetworkStatusManager(tressel::Connectivity* platform, QObject* parent)
    : QObject(parent), m_platform(platform ? platform : defaultPlatform().data()) {}

void NetworkStatusManager::setDefaultConnectivity(tressel::Connectivity* platform) {
    defaultPlatform() = platform;
}
tressel::Connectivity* NetworkStatusManager::defaultConnectivity() {
    return defaultPlatform();
}

void NetworkStatusManager::listenNetwork() {
    if (!m_platform) {
        qCInfo(lcNetwork) << "no connectivity service; network changes are not followed";
        return;
    }
    // A second call does nothing, both while waiting for the frame and once connected, so no
    // change is published twice.
    if (m_connection || m_listenPending) return;
    m_listenPending = true;
    FirstFrame::instance().whenShown(this, [this] {
        m_listenPending = false;
        startListening();
    });
}

void NetworkStatusManager::startListening() {
    if (!m_platform || m_connection) return;
    try {
        // If this throws, m_initial stays empty and listening still goes ahead.
        m_initial = m_platform->current();
    } catch (const std::exception& e) {
        qCWarning(lcNetwork) << "connectivity query failed:" << e.what();
    }
    m_connection = connect(m_platform, &tressel::Connectivity::changed, this,
                           [this](const std::vector<tressel::ConnectivityKind>& kinds) {
                               // Some services replay the current state on subscription; that
                               // first event is not a change. A real first change still counts.
                               const bool first = !std::exchange(m_sawFirst, true);
                               // With m_initial {Wifi}, a first event {Wifi} is dropped and a
                               // first event {Mobile} is published; a later {Wifi} is published
                               // too.
                               if (first && kinds == m_initial) return;
                               QList<NetworkType> types;
                               for (auto k : kinds) types.append(networkTypeFrom(k));
                               QMetaObject::invokeMethod(
                                   this, [this, types] { Q_EMIT networkChanged(types); }, Qt::QueuedConnection);
                           });
}

NetworkMixin::NetworkMixin(QObject* parent, tressel::Connectivity* platform)
    : BaseController(parent), m_network(platform) {}

void NetworkMixin::onPageInit() {
    BaseController::onPageInit();
    // If the base call left the controller disposed, a subscription made now would come after
    // dispose's disconnect and stay connected.
    if (isDisposed()) return;
    m_network.listenNetwork();
    m_subscription = connect(&m_network, &NetworkStatusManager::networkChanged, this,
                             [this](const QList<NetworkType>& types) { onNetworkChanged(types); });
}

void NetworkMixin::dispose() {
    disconnect(m_subscription);
    BaseController::dispose();
}
