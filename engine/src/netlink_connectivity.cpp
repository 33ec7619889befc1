/*
 * Reports which kinds of network carry a default route, read from the kernel's text files, and
 * signals when that list changes. The first listener on changed() starts the watching: it records
 * a baseline, then opens a routing socket. Socket messages are drained unread and restart a short
 * timer; when it runs out, refresh() reads the state again and compares it with the last one.
 * current() reads the files each time and needs no watching.
 */
#include "engine/netlink_connectivity.h"

#include "engine/qt_services.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcNetlink, "velunar.connectivity")

namespace tressel {

namespace {
constexpr int kSettleMs = 300;
constexpr int kArphrdEther = 1;
constexpr int kArphrdNone = 65534;  // tun and other point-to-point tunnels

// A missing or unreadable file gives empty bytes, which the parsers below take as no match. At
// most 64 KiB is read.
QByteArray readSmall(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(64 * 1024);
}
}  // namespace

// root goes in front of the /proc and /sys paths, so /tmp/t reads /tmp/t/proc/net/route.
NetlinkConnectivity::NetlinkConnectivity(QString root, QObject* parent)
    : Connectivity(parent), m_root(std::move(root)) {}

NetlinkConnectivity::~NetlinkConnectivity() {
    delete m_notifier;  // off the event loop before its socket closes
    if (m_socket >= 0) ::close(m_socket);
}

// Interfaces that carry a default route, IPv4 or IPv6, in the kernel's order.
std::vector<QString> NetlinkConnectivity::defaultRouteInterfaces() const {
    std::vector<QString> out;
    const auto add = [&out](const QString& name) {
        if (!name.isEmpty() && name != QLatin1String("lo") && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    };
    // Iface Destination Gateway Flags ... Mask ...; a default route has destination and mask 0.
    const QList<QByteArray> v4 = readSmall(m_root + QStringLiteral("/proc/net/route")).split('\n');
    // Starts at 1 to skip the heading line. Example: wlp2s0 00000000 0101A8C0 0003 0 0 600
    // 00000000 has flags 3, so bit 0 is set, and both destination and mask are zero: wlp2s0 is
    // added.
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4[i].simplified().split(' ');
        if (f.size() < 8) continue;
        const bool up = (f[3].toUInt(nullptr, 16) & 0x1) != 0;  // RTF_UP
        if (up && f[1] == "00000000" && f[7] == "00000000") add(QString::fromLatin1(f[0]));
    }
    // dest prefix-len src prefix-len next-hop metric refcnt use flags name
    const QList<QByteArray> v6 = readSmall(m_root + QStringLiteral("/proc/net/ipv6_route")).split('\n');
    for (const QByteArray& line : v6) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10) continue;
        const bool up = (f[8].toUInt(nullptr, 16) & 0x1) != 0;
        // Flags 00200200 would have the reject bit set: such a route refuses traffic, so its
        // interface does not count as connected.
        const bool rejected = (f[8].toUInt(nullptr, 16) & 0x0200) != 0;  // RTF_REJECT
        if (up && !rejected && f[1] == "00" && f[0] == QByteArray(32, '0')) add(QString::fromLatin1(f[9]));
    }
    return out;
}

// Order matters: Wi-Fi and TAP devices also report type 1, so the type number is tried last, after
// the more telling signs. A TAP device has tun_flags and so gives Vpn, not Ethernet.
ConnectivityKind NetlinkConnectivity::kindOf(const QString& interface) const {
    const QString dir = m_root + QStringLiteral("/sys/class/net/") + interface;
    const QByteArray uevent = readSmall(dir + QStringLiteral("/uevent"));
    const auto devtype = [&uevent]() -> QByteArray {
        for (const QByteArray& line : uevent.split('\n')) {
            if (line.startsWith("DEVTYPE=")) return line.mid(8).trimmed();
        }
        return {};
    }();
    if (devtype == "wlan" || QFileInfo::exists(dir + QStringLiteral("/wireless"))) return ConnectivityKind::Wifi;
    if (devtype == "wwan") return ConnectivityKind::Mobile;
    if (devtype == "bluetooth") return ConnectivityKind::Bluetooth;
    if (devtype == "wireguard" || QFileInfo::exists(dir + QStringLiteral("/tun_flags"))) return ConnectivityKind::Vpn;
    bool ok = false;
    const int type = readSmall(dir + QStringLiteral("/type")).trimmed().toInt(&ok);
    if (ok && type == kArphrdNone) return ConnectivityKind::Vpn;
    if (ok && type == kArphrdEther) return ConnectivityKind::Ethernet;
    return ConnectivityKind::Other;
}

// Never empty: no default route gives None. Two Ethernet routes give one Ethernet entry, and a
// tunnel beside Wi-Fi gives both kinds in route order.
std::vector<ConnectivityKind> NetlinkConnectivity::current() const {
    std::vector<ConnectivityKind> kinds;
    for (const QString& name : defaultRouteInterfaces()) {
        const ConnectivityKind k = kindOf(name);
        if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
    }
    if (kinds.empty()) kinds.push_back(ConnectivityKind::None);
    return kinds;
}

void NetlinkConnectivity::refresh() {
    std::vector<ConnectivityKind> now = current();
    // The comparison heeds order, so Wifi, Vpn turning into Vpn, Wifi counts as a change.
    if (m_known && now == m_last) return;
    const bool first = !m_known;
    m_known = true;
    m_last = now;
    // The state when listening began is the baseline, not a change.
    if (!first) Q_EMIT changed(now);
}

void NetlinkConnectivity::connectNotify(const QMetaMethod& signal) {
    Connectivity::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&Connectivity::changed)) startWatching();
}

void NetlinkConnectivity::startWatching() {
    // The timer doubles as the started flag, so a failed socket is not tried again on a later
    // connect.
    if (m_settle) return;
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &NetlinkConnectivity::refresh);
    refresh();

    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        qCWarning(lcNetlink) << "no routing socket; network changes are not followed:" << strerror(errno);
        return;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        qCWarning(lcNetlink) << "routing socket refused; network changes are not followed:" << strerror(errno);
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkConnectivity::drain);
}

void NetlinkConnectivity::drain() {
    // The messages only say that something changed; the state is read afresh once they stop.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: messages were dropped; reading the state again covers them.
        break;
    }
    // start() on a running timer begins it anew: messages at 0, 100 and 250 ms lead to one refresh
    // at about 550 ms.
    m_settle->start();
}

std::unique_ptr<Connectivity> makeSystemConnectivity(QObject* parent) {
    return std::make_unique<NetlinkConnectivity>(QString(), parent);
}

}  // namespace tressel
