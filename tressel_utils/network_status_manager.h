#pragma once
// Connectivity changes for controllers, from the platform's connectivity service.

#include "tressel_utils/base_controller.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

namespace tressel {
class Connectivity;
enum class ConnectivityKind;
}  // namespace tressel

enum class NetworkType { bluetooth, wifi, ethernet, mobile, none, vpn, other };

NetworkType networkTypeFrom(tressel::ConnectivityKind kind);

class NetworkStatusManager final : public QObject {
    Q_OBJECT
public:
    // Null: the service set with setDefaultConnectivity (none at all: no events).
    explicit NetworkStatusManager(tressel::Connectivity* platform = nullptr, QObject* parent = nullptr);

    // Start-up hands the app the host's service once.
    static void setDefaultConnectivity(tressel::Connectivity* platform);
    static tressel::Connectivity* defaultConnectivity();

    // Reads the current state once (not published), then publishes each later change. While
    // start-up holds the first frame, it starts once that frame is shown: asking the system
    // loads a plug-in the first frame does not need.
    void listenNetwork();

Q_SIGNALS:
    // Delivered after the platform's own notification has returned.
    void networkChanged(const QList<NetworkType>& types);

private:
    void startListening();

    QPointer<tressel::Connectivity> m_platform;
    QMetaObject::Connection m_connection;
    bool m_listenPending = false;
    std::vector<tressel::ConnectivityKind> m_initial;
    bool m_sawFirst = false;
};

// For controllers that follow connectivity: listens from onPageInit until dispose.
class NetworkMixin : public BaseController {
    Q_OBJECT
public:
    explicit NetworkMixin(QObject* parent = nullptr, tressel::Connectivity* platform = nullptr);

    void onPageInit() override;
    void dispose() override;
    NetworkStatusManager& networkStatusManager() { return m_network; }

protected:
    virtual void onNetworkChanged(const QList<NetworkType>& types) { Q_UNUSED(types); }

private:
    NetworkStatusManager m_network;
    QMetaObject::Connection m_subscription;
};
