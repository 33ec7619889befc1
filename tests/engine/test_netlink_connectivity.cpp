// Linux connectivity read from a laid-out /proc and /sys: the default route's interface
// decides the kind, and a change is announced once, after the baseline.
#include "engine/netlink_connectivity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace tressel;

namespace {

// One network interface as it appears under /sys/class/net. The two flags add the extra entries by
// which a tunnel or a wireless card can be recognised when uevent has no DEVTYPE.
struct Iface {
    const char* name;
    const char* uevent;  // DEVTYPE line or empty
    const char* type;    // ARPHRD number
    bool tun = false;
    bool wireless = false;
};

constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// The kernel's own IPv6 reject route on lo: never a way out.
constexpr const char* kLoReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

// A temporary folder that stands in for the file system root. Tests fill it through interfaces()
// and routes() and hand root() to NetlinkConnectivity; the folder is deleted with this object, so
// it has to outlive the reader.
class FakeSystem {
public:
    FakeSystem() { EXPECT_TRUE(dir.isValid()); }
    void write(const QString& relative, const QByteArray& text) {
        const QString path = dir.path() + relative;
        // QFile does not create missing folders, so the parents have to exist before the open.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A fatal assertion returns from this helper only: the test is marked as failed but
        // carries on. Truncating lets a second call replace a table instead of adding to it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void interfaces(std::initializer_list<Iface> list) {
        for (const Iface& i : list) {
            const QString base = QStringLiteral("/sys/class/net/") + QLatin1String(i.name);
            write(base + QStringLiteral("/uevent"), QByteArray("INTERFACE=") + i.name + "\n" + i.uevent + "\n");
            write(base + QStringLiteral("/type"), QByteArray(i.type) + "\n");
            if (i.tun) write(base + QStringLiteral("/tun_flags"), "0x1002\n");
            if (i.wireless) QDir().mkpath(dir.path() + base + QStringLiteral("/wireless"));
        }
    }
    // Replaces both tables at once, so a route left out of the call is gone. The reject route on
    // lo is added each time, which makes every case also check that it is ignored.
    void routes(const QByteArray& v4, const QByteArray& v6) {
        write(QStringLiteral("/proc/net/route"), kRouteHeader + v4);
        write(QStringLiteral("/proc/net/ipv6_route"), v6 + kLoReject);
    }
    QString root() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

// A default route has destination and mask both zero. Flags are hexadecimal bits: 0003 is up (1)
// plus gateway (2), so passing 0002 gives the same route while it is down.
QByteArray v4Default(const char* iface, const char* flags = "0003") {
    return QByteArray(iface) + "\t00000000\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
}
// The destination and the mask are not zero, so this route is up but leads only to the local
// network. The kernel prints the bytes reversed: 00FFFFFF is a 24-bit mask.
QByteArray v4Subnet(const char* iface) {
    return QByteArray(iface) + "\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
}
// The IPv6 table has no header and ends each line with the interface. The zero destination with
// prefix length 00 makes it the default, and flags 00000003 mean up with a gateway.
QByteArray v6Default(const char* iface) {
    return "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
           "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 " +
           QByteArray(iface) + "\n";
}

// Covers each way to recognise a kind: DEVTYPE, the wireless folder, tun_flags, or the bare type
// number. Type 1 alone is not enough for wired, as wlp2s0, wlan1 and bnep0 have it too.
const std::initializer_list<Iface> kMachine = {
    {"eth0", "", "1"},
    {"wlp2s0", "DEVTYPE=wlan", "1"},
    {"wlan1", "", "1", false, true},
    {"tun0", "", "65534", true},
    {"wg0", "DEVTYPE=wireguard", "65534"},
    {"wwan0", "DEVTYPE=wwan", "519"},
    {"bnep0", "DEVTYPE=bluetooth", "1"},
    {"ib0", "", "32"},
};

}  // namespace

TEST(NetlinkConnectivity, TheDefaultRoutesInterfaceSaysTheKind) {
    using K = ConnectivityKind;
    struct Case {
        const char* what;
        QByteArray v4, v6;
        std::vector<K> kinds;
    };
    // IPv4 routes come before IPv6 ones in the result, and a kind is listed once. A route through
    // an interface without a /sys folder, such as usb9, still counts as a connection and gives
    // Other, not None.
    const std::vector<Case> cases = {
        {"no routes at all", "", "", {K::None}},
        {"only a local subnet", v4Subnet("eth0"), "", {K::None}},
        {"a default route that is down", v4Default("eth0", "0002"), "", {K::None}},
        {"wired", v4Subnet("eth0") + v4Default("eth0"), "", {K::Ethernet}},
        {"wireless by device type", v4Default("wlp2s0"), "", {K::Wifi}},
        {"wireless by its wireless folder", v4Default("wlan1"), "", {K::Wifi}},
        {"a tunnel", v4Default("tun0"), "", {K::Vpn}},
        {"a WireGuard tunnel", v4Default("wg0"), "", {K::Vpn}},
        {"mobile broadband", v4Default("wwan0"), "", {K::Mobile}},
        {"Bluetooth tethering", v4Default("bnep0"), "", {K::Bluetooth}},
        {"something else", v4Default("ib0"), "", {K::Other}},
        {"IPv6 only", "", v6Default("eth0"), {K::Ethernet}},
        {"two ways out, in the kernel's order", v4Default("wlp2s0"), v6Default("eth0"), {K::Wifi, K::Ethernet}},
        {"the same way twice counts once", v4Default("eth0"), v6Default("eth0"), {K::Ethernet}},
        {"an interface that has gone", v4Default("usb9"), "", {K::Other}},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the tables of the one before from leaking in.
        FakeSystem sys;
        sys.interfaces(kMachine);
        sys.routes(c.v4, c.v6);
        NetlinkConnectivity connectivity(sys.root());
        EXPECT_EQ(connectivity.current(), c.kinds) << c.what;
    }
}

TEST(NetlinkConnectivity, MissingTablesMeanNoNetwork) {
    QTemporaryDir empty;
    NetlinkConnectivity connectivity(empty.path());
    // No network is a list holding None, not an empty list.
    EXPECT_EQ(connectivity.current(), std::vector<ConnectivityKind>{ConnectivityKind::None});
}

TEST(NetlinkConnectivity, AChangeIsAnnouncedOnceAndTheBaselineNever) {
    FakeSystem sys;
    sys.interfaces(kMachine);
    sys.routes(v4Default("eth0"), "");
    NetlinkConnectivity connectivity(sys.root());
    std::vector<std::vector<ConnectivityKind>> seen;
    // A listener starts the watch.
    QObject::connect(&connectivity, &Connectivity::changed, [&seen](const auto& kinds) { seen.push_back(kinds); });
    connectivity.refresh();
    EXPECT_TRUE(seen.empty()) << "the state when listening began is not a change";

    sys.routes(v4Default("wlp2s0"), "");
    connectivity.refresh();
    connectivity.refresh();  // nothing changed since
    sys.routes("", "");
    connectivity.refresh();
    using K = ConnectivityKind;
    // Three refreshes after the baseline give two entries, because the repeated one found Wifi
    // again. Losing the last route is announced as well, as None.
    EXPECT_EQ(seen, (std::vector<std::vector<K>>{{K::Wifi}, {K::None}}));
}

// The running system: the kernel's tables are readable and listening opens the routing socket.
TEST(NetlinkConnectivity, TheRunningSystemAnswers) {
    NetlinkConnectivity connectivity;
    QObject::connect(&connectivity, &Connectivity::changed, [](const auto&) {});
    // Holds on a machine without a network too, since None is itself an entry.
    EXPECT_FALSE(connectivity.current().empty());
}
