#pragma once
// Linux connectivity from the kernel's own routing messages: a netlink socket says when
// links, addresses or routes change, and the default route's interface says what kind of
// network it is. No system service is asked, so following connectivity keeps no D-Bus
// connection or GLib network monitor in the process.

#include "engine/services.h"

#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tressel {

class NetlinkConnectivity final : public Connectivity {
    Q_OBJECT
public:
    // `root` is prepended to /proc and /sys paths (tests lay out a fake one); empty for the
    // running system.
    explicit NetlinkConnectivity(QString root = {}, QObject* parent = nullptr);
    ~NetlinkConnectivity() override;

    std::vector<ConnectivityKind> current() const override;
    // Reads the state again and announces it when it differs from the last one announced.
    void refresh();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void startWatching();
    void drain();
    ConnectivityKind kindOf(const QString& interface) const;
    std::vector<QString> defaultRouteInterfaces() const;

    QString m_root;
    int m_socket = -1;
    QSocketNotifier* m_notifier = nullptr;
    // Bursts of messages (a link coming up sends a dozen) make one announcement.
    QTimer* m_settle = nullptr;
    std::vector<ConnectivityKind> m_last;
    bool m_known = false;
};

}  // namespace tressel
