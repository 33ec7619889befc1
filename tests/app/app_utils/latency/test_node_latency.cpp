// Node latency against real sockets on loopback: a listener that accepts, a port nobody
// listens on (refused at once) and a listener whose backlog is full (the connection attempt is
// never answered, so only the time limit ends it).

#include "app/app_utils/latency/node_latency.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

// A loopback port whose accept queue is full: further SYNs are dropped, so a connect hangs.
class Blackhole {
public:
    Blackhole() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The one connection the queue holds, never accepted.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~Blackhole() {
        ::close(m_filler);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

// A port that was free a moment ago: connecting is refused.
int closedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int port = probe.serverPort();
    probe.close();
    return port;
}

Node node(const QString& id, const QString& host, int port, const QString& country = QStringLiteral("Japan")) {
    Node n;
    n.nodeid = id;
    n.nodeIp = host;
    n.nodePort = QString::number(port);
    n.country = country;
    n.name = id;
    n.nodeMethod = QStringLiteral("aes-256-gcm");
    return n;
}

// The longest the UI thread went without running a 5 ms timer, while `until` is false.
struct StallMeter {
    QTimer tick;
    QElapsedTimer since;
    qint64 worst = 0;
    StallMeter() {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            worst = std::max(worst, since.restart());
        });
        since.start();
        tick.start(5);
    }
};

// Runs the event loop until the pass ends (or the limit passes).
bool waitForPass(NodeLatency& latency, std::chrono::milliseconds limit = 20s) {
    QElapsedTimer t;
    t.start();
    while (latency.isRunning() && t.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    testsupport::spin(10ms);  // the last announcement
    return !latency.isRunning();
}

}  // namespace

TEST(NodeLatency, LiveRefusedAndSilentNodesWithoutStallingTheUiThread) {
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    Blackhole silent;
    const int refused = closedPort();

    NodeLatencyOptions o;
    o.timeout = 1200ms;
    NodeLatency latency(o);
    std::map<QString, qint64> arrivedAt;
    QElapsedTimer started;
    QObject::connect(&latency, &NodeLatency::resultsChanged, [&] {
        for (const char* id : {"live", "refused", "silent"}) {
            const QString key = QString::fromLatin1(id);
            if (latency.result(key) && !arrivedAt.count(key)) arrivedAt[key] = started.elapsed();
        }
    });
    int passEnds = 0;
    QObject::connect(&latency, &NodeLatency::runningChanged, [&](bool running) { passEnds += !running; });

    StallMeter meter;
    started.start();
    latency.measure({node(QStringLiteral("silent"), QStringLiteral("127.0.0.1"), silent.port()),
                     node(QStringLiteral("refused"), QStringLiteral("127.0.0.1"), refused),
                     node(QStringLiteral("live"), QStringLiteral("127.0.0.1"), live.serverPort())});
    EXPECT_TRUE(latency.isRunning());
    ASSERT_TRUE(waitForPass(latency));
    EXPECT_EQ(passEnds, 1);

    const auto fast = latency.result(QStringLiteral("live"));
    ASSERT_TRUE(fast && fast->reachable());
    EXPECT_LT(*fast->ms, int(o.timeout.count()));
    const auto no = latency.result(QStringLiteral("refused"));
    ASSERT_TRUE(no);
    EXPECT_FALSE(no->reachable());
    const auto never = latency.result(QStringLiteral("silent"));
    ASSERT_TRUE(never);
    EXPECT_FALSE(never->reachable());

    // The refusal and the answer come at once; only the silent node waits for the limit.
    EXPECT_LT(arrivedAt[QStringLiteral("live")], arrivedAt[QStringLiteral("silent")]);
    EXPECT_LT(arrivedAt[QStringLiteral("refused")], arrivedAt[QStringLiteral("silent")]);
    EXPECT_GE(arrivedAt[QStringLiteral("silent")], o.timeout.count() - 50);
    // Not a speed goal: a UI thread that waited for the silent node would miss the timer
    // for the whole limit.
    EXPECT_LT(meter.worst, o.timeout.count() / 2) << "the UI thread was blocked";

    // Ordered by figure, unreachable last: what the pick and the views rely on.
    const FastestPick::Lookup look = latency.lookup();
    std::vector<Node> group = {node(QStringLiteral("silent"), {}, 1), node(QStringLiteral("refused"), {}, 1),
                               node(QStringLiteral("live"), {}, 1)};
    EXPECT_EQ(FastestPick::best(group, look), fast->ms);
    for (std::uint32_t r = 0; r < 6; ++r) EXPECT_EQ(FastestPick::choose(group, look, r)->nodeid, QStringLiteral("live"));
}

TEST(NodeLatency, NamesGoThroughTheResolverAndResultsCarryTheirAge) {
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    DomainResolverState dnsState;
    DomainResolverOptions dns;
    dns.state = &dnsState;
    dns.resolvers = {QStringLiteral("http://127.0.0.1:%1/dns-query").arg(closedPort())};
    dns.dohConnectTimeout = 300ms;
    dns.dohHeaderTimeout = 300ms;
    dns.systemRetryDelay = 10ms;
    QStringList asked;
    dns.systemLookup = [&asked](QString name, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
        asked << name;
        SystemLookupResult r;
        if (name == QLatin1String("jp1.nodes.test")) {
            r.addresses = {QStringLiteral("127.0.0.1")};
        } else {
            r.failure = SystemLookupResult::Failure::Other;
            r.message = QStringLiteral("no such name");
        }
        co_return r;
    };
    dns.report = [](QString, ResolverReportLevel, QStringList) {};
    dns.breadcrumb = [](QString, ResolverReportLevel) {};

    qint64 clock = 1'000'000;
    NodeLatencyOptions o;
    o.resolver = dns;
    o.timeout = 1000ms;
    o.clock = [&clock] { return clock; };
    NodeLatency latency(o);
    Node portless = node(QStringLiteral("portless"), QStringLiteral("127.0.0.1"), 0);
    Node noId = node(QString(), QStringLiteral("127.0.0.1"), live.serverPort());
    noId.nodeid.reset();
    latency.measure({node(QStringLiteral("named"), QStringLiteral("jp1.nodes.test"), live.serverPort()),
                     node(QStringLiteral("unknown"), QStringLiteral("gone.nodes.test"), live.serverPort()),
                     portless, noId});
    // A node without a port is known unreachable before any probe.
    ASSERT_TRUE(latency.result(QStringLiteral("portless")));
    EXPECT_FALSE(latency.result(QStringLiteral("portless"))->reachable());
    ASSERT_TRUE(waitForPass(latency));

    EXPECT_TRUE(asked.contains(QStringLiteral("jp1.nodes.test")));
    ASSERT_TRUE(latency.result(QStringLiteral("named")));
    EXPECT_TRUE(latency.result(QStringLiteral("named"))->reachable());
    ASSERT_TRUE(latency.result(QStringLiteral("unknown")));
    EXPECT_FALSE(latency.result(QStringLiteral("unknown"))->reachable());

    EXPECT_EQ(latency.ageMs(QStringLiteral("named")), 0);
    clock += 4'500;
    EXPECT_EQ(latency.ageMs(QStringLiteral("named")), 4'500);
    EXPECT_FALSE(latency.ageMs(QStringLiteral("never-measured")));
}

TEST(NodeLatency, BoundedConcurrencyAndANewListReplacesWhatWasNotStarted) {
    Blackhole silent;
    NodeLatencyOptions o;
    o.concurrency = 2;
    o.timeout = 600ms;
    NodeLatency latency(o);
    std::vector<Node> first;
    for (int i = 0; i < 6; ++i) first.push_back(node(QStringLiteral("a%1").arg(i), QStringLiteral("127.0.0.1"), silent.port()));
    latency.measure(first);
    testsupport::spin(100ms);
    // Two probes in flight; the newer list takes the place of the four still waiting.
    latency.measure({node(QStringLiteral("b0"), QStringLiteral("127.0.0.1"), silent.port())});
    ASSERT_TRUE(waitForPass(latency));
    EXPECT_TRUE(latency.result(QStringLiteral("a0")));
    EXPECT_TRUE(latency.result(QStringLiteral("a1")));
    EXPECT_TRUE(latency.result(QStringLiteral("b0")));
    // Had more than two been in flight, these would have been measured before the new list came.
    for (int i = 2; i < 6; ++i) EXPECT_FALSE(latency.result(QStringLiteral("a%1").arg(i))) << i;
}

// Name lookups (a thread each for the system's, a request each for DoH) are bounded apart
// from the probes: a pass of a thousand named nodes must not start a thousand lookups.
struct CountedLookups {
    int inFlight = 0;
    int most = 0;
    int done = 0;
    DomainResolverState state;
    DomainResolverOptions options(std::chrono::milliseconds each) {
        DomainResolverOptions dns;
        dns.state = &state;
        // The system resolver first, so only the counted lookups are asked.
        state.systemPreferredUntil = QDateTime::currentMSecsSinceEpoch() + 600'000;
        dns.resolvers = {QStringLiteral("http://127.0.0.1:%1/dns-query").arg(closedPort())};
        dns.systemLookup = [this, each](QString, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
            most = std::max(most, ++inFlight);
            co_await QCoro::sleepFor(each);
            --inFlight;
            ++done;
            SystemLookupResult r;
            r.addresses = {QStringLiteral("127.0.0.1")};
            co_return r;
        };
        dns.report = [](QString, ResolverReportLevel, QStringList) {};
        dns.breadcrumb = [](QString, ResolverReportLevel) {};
        return dns;
    }
};

TEST(NodeLatency, NameLookupsAreBoundedApartFromTheProbes) {
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    Blackhole silent;
    CountedLookups lookups;
    NodeLatencyOptions o;
    o.concurrency = 16;
    o.resolveConcurrency = 3;
    o.timeout = 800ms;
    o.resolver = lookups.options(40ms);
    NodeLatency latency(o);
    std::vector<Node> nodes;
    // Address literals that hang until the limit hold probes but no lookup slot.
    for (int i = 0; i < 4; ++i) nodes.push_back(node(QStringLiteral("ip%1").arg(i), QStringLiteral("127.0.0.1"), silent.port()));
    for (int i = 0; i < 12; ++i) nodes.push_back(node(QStringLiteral("n%1").arg(i), QStringLiteral("n%1.nodes.test").arg(i), live.serverPort()));
    latency.measure(nodes);
    ASSERT_TRUE(waitForPass(latency));
    EXPECT_EQ(lookups.most, 3);
    EXPECT_EQ(lookups.done, 12);
    for (int i = 0; i < 12; ++i) {
        const auto r = latency.result(QStringLiteral("n%1").arg(i));
        ASSERT_TRUE(r) << i;
        EXPECT_TRUE(r->reachable()) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(latency.result(QStringLiteral("ip%1").arg(i))->reachable()) << i;
}

TEST(NodeLatency, GoingAwayWithLookupsWaitingForASlotEndsThemQuietly) {
    CountedLookups lookups;
    NodeLatencyOptions o;
    o.concurrency = 8;
    o.resolveConcurrency = 1;
    o.resolver = lookups.options(30ms);
    auto latency = std::make_unique<NodeLatency>(o);
    std::vector<Node> nodes;
    for (int i = 0; i < 8; ++i) nodes.push_back(node(QStringLiteral("n%1").arg(i), QStringLiteral("n%1.nodes.test").arg(i), 9));
    latency->measure(nodes);
    testsupport::spin(10ms);
    ASSERT_EQ(lookups.inFlight, 1);
    latency.reset();
    testsupport::spin(150ms);
    // The lookup under way ends on its own; none of the seven waiting ones starts.
    EXPECT_EQ(lookups.inFlight, 0);
    EXPECT_LE(lookups.done, 1);
}

TEST(FastestPick, ChoosesAmongTheFastReachableNodes) {
    // Figures by nodeid; absent = never measured, -1 = measured unreachable.
    struct Case {
        const char* name;
        std::map<QString, int> figures;
        std::vector<QString> allowed;  // every draw lands in here
        bool allDrawn;                  // and over many draws, every allowed node comes up
    };
    const std::vector<QString> ids = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                      QStringLiteral("d")};
    const std::vector<Case> cases = {
        {"no figures: uniform over all", {}, ids, true},
        {"unreachable never picked while one answers",
         {{QStringLiteral("a"), -1}, {QStringLiteral("b"), -1}, {QStringLiteral("c"), 300}, {QStringLiteral("d"), -1}},
         {QStringLiteral("c")},
         true},
        {"within the margin of the best (15 ms floor)",
         {{QStringLiteral("a"), 40}, {QStringLiteral("b"), 54}, {QStringLiteral("c"), 56}, {QStringLiteral("d"), -1}},
         {QStringLiteral("a"), QStringLiteral("b")},
         true},
        {"margin grows to a fifth of the best",
         {{QStringLiteral("a"), 200}, {QStringLiteral("b"), 240}, {QStringLiteral("c"), 241}, {QStringLiteral("d"), 90000}},
         {QStringLiteral("a"), QStringLiteral("b")},
         true},
        {"unmeasured before unreachable when none answered",
         {{QStringLiteral("a"), -1}, {QStringLiteral("b"), -1}},
         {QStringLiteral("c"), QStringLiteral("d")},
         true},
        {"a measured reachable node beats unmeasured ones",
         {{QStringLiteral("d"), 900}},
         {QStringLiteral("d")},
         true},
        {"all unreachable: still a node (the tap must select one)",
         {{QStringLiteral("a"), -1}, {QStringLiteral("b"), -1}, {QStringLiteral("c"), -1}, {QStringLiteral("d"), -1}},
         ids,
         true},
    };
    std::vector<Node> group;
    for (const QString& id : ids) group.push_back(node(id, QStringLiteral("127.0.0.1"), 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FastestPick::Lookup look = [&c](const Node& n) -> std::optional<LatencyResult> {
            auto it = c.figures.find(*n.nodeid);
            if (it == c.figures.end()) return std::nullopt;
            return LatencyResult{it->second < 0 ? std::nullopt : std::optional<int>(it->second), 0};
        };
        std::set<QString> drawn;
        for (std::uint32_t r = 0; r < 64; ++r) {
            const auto pick = FastestPick::choose(group, look, r * 2654435761u);
            ASSERT_TRUE(pick);
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), *pick->nodeid), c.allowed.end())
                << pick->nodeid->toStdString();
            drawn.insert(*pick->nodeid);
        }
        if (c.allDrawn) EXPECT_EQ(drawn.size(), c.allowed.size());
    }
    EXPECT_FALSE(FastestPick::choose({}, {}, 7));
}

TEST(FastestPick, Bands) {
    EXPECT_EQ(latencyBand(std::nullopt), LatencyBand::Unreachable);
    EXPECT_EQ(latencyBand(1), LatencyBand::Good);
    EXPECT_EQ(latencyBand(149), LatencyBand::Good);
    EXPECT_EQ(latencyBand(150), LatencyBand::Fair);
    EXPECT_EQ(latencyBand(399), LatencyBand::Fair);
    EXPECT_EQ(latencyBand(400), LatencyBand::Poor);
}
