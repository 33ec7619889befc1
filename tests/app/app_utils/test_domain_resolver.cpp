/*
 * Drives the resolver against a local server that plays three DNS over HTTPS services, and checks
 * the order of its sources: the cache, each service in turn, then the system lookup, which comes
 * first for a while after five failed lookups. The pure tests cover only the address shape and the
 * parsing of replies. In the others the fixture supplies the clock, the system lookup and the
 * report callbacks, so time moves by hand and each outside effect is recorded. Each lookup makes a
 * new resolver, so what is remembered between lookups lives in the fixture's m_state.
 */
#include "log_capture.h"

#include "app/app_utils/domain/domain_resolver.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QSslCertificate>

#include <gtest/gtest.h>

using testsupport::runTask;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Builds a reply in the JSON form of DNS over HTTPS, where type 1 is an IPv4 address and type 5 a
// CNAME. Without records the Answer key is left out altogether, as in a reply that carries only an
// error status.
Json answer(std::initializer_list<std::pair<int, const char*>> records, int status = 0) {
    Json list = Json::array();
    for (const auto& [type, data] : records) {
        list.push_back({{"name", "x."}, {"type", type}, {"TTL", 60}, {"data", data}});
    }
    Json out = {{"Status", status}};
    if (!list.empty()) {
        out["Answer"] = list;
    }
    return out;
}

struct Report {
    QString message;
    ResolverReportLevel level;
    QStringList params;
};

// One server process serves the whole suite and is reset before each test. GoogleTest makes a new
// fixture object per test, so the cache, the failure count and the recorded calls start empty each
// time.
class DomainResolverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        s_server->reset();
        m_now = QDateTime::currentMSecsSinceEpoch();
    }

    // The number becomes part of the path, so one server can act as several resolvers, with
    // answers, faults and request lists set for each path.
    QString resolverUrl(int n, DevServerProcess* server = s_server) const {
        return QString::fromStdString(server->origin()) + QStringLiteral("/r%1/dns-query").arg(n);
    }

    // The callbacks capture this and the state is passed as a pointer, so a resolver made from
    // these options must not outlive the fixture.
    DomainResolverOptions options() {
        DomainResolverOptions o;
        o.resolvers = {resolverUrl(1), resolverUrl(2), resolverUrl(3)};
        o.state = &m_state;
        o.clock = [this] { return m_now; };
        o.systemRetryDelay = 10ms;
        o.systemLookup = [this](QString name, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
            // Records every attempt, including repeated ones, so a test can count the retries.
            m_systemAsked << name;
            SystemLookupResult r;
            if (auto it = m_systemAnswers.find(name); it != m_systemAnswers.end()) {
                r.addresses = *it;
            } else {
                // A name without an entry in m_systemAnswers fails like an unknown host. Tests
                // that set no entry therefore get an address only from the DNS over HTTPS paths.
                r.failure = SystemLookupResult::Failure::Socket;
                r.message = QStringLiteral("host not found");
            }
            co_return r;
        };
        o.report = [this](QString message, ResolverReportLevel level, QStringList params) {
            m_reports.push_back({message, level, params});
        };
        o.breadcrumb = [this](QString message, ResolverReportLevel) { m_breadcrumbs << message; };
        return o;
    }

    std::optional<QString> resolve(const QString& name) {
        DomainResolver resolver(options());  // a new resolver per lookup, as callers do
        return runTask(resolver.resolveFirst(name));
    }

    // Names asked of one resolver path, in order.
    static std::vector<std::string> asked(int n) {
        // A request without a name yields an empty string here, so it still shows up in the
        // comparison instead of throwing.
        std::vector<std::string> names;
        for (const auto& r : s_server->requests("/r" + std::to_string(n) + "/dns-query")) {
            names.push_back(r["query"].value("name", std::string()));
        }
        return names;
    }

    // Gives the first report with this message, or null. The pointer leads into m_reports and may
    // dangle once another report is added, so it is fetched after the lookup has ended.
    const Report* findReport(const QString& message) const {
        for (const auto& r : m_reports) {
            if (r.message == message) {
                return &r;
            }
        }
        return nullptr;
    }

    static DevServerProcess* s_server;
    DomainResolverState m_state;
    qint64 m_now = 0;
    QStringList m_systemAsked;
    QHash<QString, QStringList> m_systemAnswers;
    std::vector<Report> m_reports;
    QStringList m_breadcrumbs;
};

DevServerProcess* DomainResolverTest::s_server = nullptr;

}  // namespace

TEST(DomainResolverPure, Ipv4Shape) {
    // Leading zeros are accepted, as in 010.001.1.1.
    for (const char* ok : {"0.0.0.0", "1.2.3.4", "255.255.255.255", "010.001.1.1"}) {
        EXPECT_TRUE(DomainResolver::isValidIPv4(QString::fromLatin1(ok))) << ok;
    }
    // Nothing is trimmed here, so a space on either side fails. The last entry has the right shape
    // but uses Arabic-Indic digits, which a check for any Unicode digit would let through.
    for (const char* bad :
         {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.x", "", " 1.2.3.4", "1.2.3.4 ", "1234.1.1.1", "::1", "١.٢.٣.٤"}) {
        EXPECT_FALSE(DomainResolver::isValidIPv4(QString::fromUtf8(bad))) << bad;
    }
}

TEST(DomainResolverPure, ReplyParsing) {
    const QString name = QStringLiteral("a.test");
    struct Case {
        const char* body;
        const char* expect;  // "ips:<n>", "cname:<target>" or "fail:<error>" / "json"
    };
    const Case cases[] = {
        {R"({"Status":0,"Answer":[{"type":1,"data":"1.2.3.4"},{"type":1,"data":"5.6.7.8"}]})", "ips:2"},
        {R"({"Answer":[{"type":5,"data":"B.test."},{"type":1,"data":"300.1.1.1"}]})", "cname:b.test"},
        {R"({"Answer":[{"type":5,"data":"a.test."},{"type":5,"data":"."}]})", "fail:DoH no A/CNAME records for a.test"},
        {R"({"Status":3})", "fail:DoH RCODE=3 for a.test"},
        {R"({"Status":2,"Answer":[{"type":1,"data":"1.2.3.4"}]})", "fail:DoH RCODE=2 for a.test"},
        {R"({"Status":0,"Answer":[]})", "fail:DoH no answers for a.test"},
        {R"({"Status":0})", "fail:DoH no answers for a.test"},
        {R"({"Answer":{"type":1}})", "fail:DoH no answers for a.test"},
        {R"({"Answer":[1,"x",null,{"type":"1","data":"1.2.3.4"},{"type":1,"data":5}]})",
         "fail:DoH no A/CNAME records for a.test"},
        {R"([1,2])", "json"},
        {"{\"Status\":0,\"Answer\":[{\"type\":1,\"data\":\"1.2.3.4\"}]}\xff", "json"},
        {"", "json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const DohReply r = DohReply::parse(QByteArray(c.body), name);
        const std::string expect = c.expect;
        // rfind with position 0 looks only at the start of the text, so this is a prefix test. The
        // substr offsets below are the lengths of the prefixes: 4, 6 and 5.
        if (expect.rfind("ips:", 0) == 0) {
            ASSERT_TRUE(std::holds_alternative<DohReply::Addresses>(r.outcome));
            EXPECT_EQ(std::get<DohReply::Addresses>(r.outcome).ips.size(), std::stoi(expect.substr(4)));
        } else if (expect.rfind("cname:", 0) == 0) {
            ASSERT_TRUE(std::holds_alternative<DohReply::Cname>(r.outcome));
            EXPECT_EQ(std::get<DohReply::Cname>(r.outcome).target.toStdString(), expect.substr(6));
        } else if (expect == "json") {
            ASSERT_TRUE(std::holds_alternative<DohReply::Failure>(r.outcome));
            EXPECT_TRUE(std::get<DohReply::Failure>(r.outcome).invalidJson);
        } else {
            ASSERT_TRUE(std::holds_alternative<DohReply::Failure>(r.outcome));
            EXPECT_EQ(std::get<DohReply::Failure>(r.outcome).error.toStdString(), expect.substr(5));
        }
    }
}

TEST_F(DomainResolverTest, MixedCaseWithSpacesSharesOneCacheEntry) {
    s_server->setDns("*", "a.velunar.test", answer({{1, "10.0.0.1"}}));
    EXPECT_EQ(resolve(QStringLiteral(" A.Velunar.TEST ")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(resolve(QStringLiteral("a.velunar.test")), QStringLiteral("10.0.0.1"));
    // The name is trimmed and put in lower case before both the cache and the request, so the
    // second lookup never reaches the server.
    EXPECT_EQ(asked(1), std::vector<std::string>{"a.velunar.test"});
}

TEST_F(DomainResolverTest, TwoAddressesOneChosenAndCachedForTwoMinutes) {
    s_server->setDns("*", "two.test", answer({{1, "10.0.0.1"}, {1, "10.0.0.2"}}));
    // Which of the two addresses is chosen is left open, so the test accepts either and then holds
    // the cache to that choice.
    const auto first = resolve(QStringLiteral("two.test"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first == QStringLiteral("10.0.0.1") || *first == QStringLiteral("10.0.0.2"));
    m_now += DomainResolver::kCacheLifetimeMs;  // exactly 120 s old: still used
    // The records give a TTL of 60, yet the entry is still used after 120 seconds: the lifetime is
    // the resolver's own and does not follow the reply.
    EXPECT_EQ(resolve(QStringLiteral("two.test")), first);
    EXPECT_EQ(asked(1).size(), 1u);
    // One millisecond past the lifetime the entry no longer counts, and the server is asked again.
    m_now += 1;
    EXPECT_TRUE(resolve(QStringLiteral("two.test")));
    EXPECT_EQ(asked(1).size(), 2u);
}

TEST_F(DomainResolverTest, CnameWithTrailingDotIsFollowedOnTheSameResolver) {
    LogCapture log;
    // Only the first path knows these names, so the address can be found only if the target is
    // looked up there too.
    s_server->setDns("/r1/dns-query", "a.test", answer({{5, "B.test."}}));
    s_server->setDns("/r1/dns-query", "b.test", answer({{1, "10.0.0.2"}}));
    EXPECT_EQ(resolve(QStringLiteral("a.test")), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(asked(1), (std::vector<std::string>{"a.test", "b.test"}));
    EXPECT_TRUE(asked(2).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("CNAME: a.test → b.test，递归解析")));
}

TEST_F(DomainResolverTest, AGivenClientCarriesEveryRequestOfTheLookup) {
    s_server->setDns("/r1/dns-query", "a.test", answer({{5, "b.test."}}));
    s_server->setDns("/r1/dns-query", "b.test", answer({{1, "10.0.0.2"}}));
    QNetworkAccessManager shared;
    int carried = 0;
    // The signal comes once for each finished reply of this client, so the counter shows how many
    // requests went through it.
    QObject::connect(&shared, &QNetworkAccessManager::finished, [&carried] { ++carried; });
    DomainResolverOptions o = options();
    o.network = &shared;
    DomainResolver resolver(o);
    EXPECT_EQ(runTask(resolver.resolveFirst(QStringLiteral("a.test"))), QStringLiteral("10.0.0.2"));
    // The name and the CNAME's target, both through the client a burst of lookups shares.
    EXPECT_EQ(carried, 2);
    EXPECT_EQ(asked(1), (std::vector<std::string>{"a.test", "b.test"}));
}

TEST_F(DomainResolverTest, ACnameLoopFailsThatResolverAndTheNextIsAsked) {
    // On the first path a leads to b and b back to a. The return to a name already in the chain
    // ends the attempt there, and the second path is asked for the original name.
    s_server->setDns("/r1/dns-query", "a.test", answer({{5, "b.test."}}));
    s_server->setDns("/r1/dns-query", "b.test", answer({{5, "a.test."}}));
    s_server->setDns("/r2/dns-query", "a.test", answer({{1, "10.0.0.3"}}));
    EXPECT_EQ(resolve(QStringLiteral("a.test")), QStringLiteral("10.0.0.3"));
    const Report* loop = findReport(QStringLiteral("CNAME loop detected"));
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->level, ResolverReportLevel::Warning);
    // The chain lists each name once, in the order visited, without the repeated one that closed
    // the loop.
    EXPECT_EQ(loop->params, (QStringList{QStringLiteral("domain=a.test"), QStringLiteral("chain=a.test → b.test")}));
}

TEST_F(DomainResolverTest, DeepCnameChainsStopAtTheLimit) {
    // Eight links, c0 to c1 up to c7 to c8, with no address at the end on this path. The resolver
    // asks for c0 to c5, gives up, and starts again from c0 on the second path.
    for (int i = 0; i < 8; ++i) {
        s_server->setDns("/r1/dns-query", "c" + std::to_string(i) + ".test",
                         answer({{5, ("c" + std::to_string(i + 1) + ".test.").c_str()}}));
    }
    s_server->setDns("/r2/dns-query", "c0.test", answer({{1, "10.0.0.4"}}));
    EXPECT_EQ(resolve(QStringLiteral("c0.test")), QStringLiteral("10.0.0.4"));
    EXPECT_EQ(asked(1).size(), 6u);  // depths 0..5
}

TEST_F(DomainResolverTest, NameErrorsAndBadAddressesMoveOnToTheNextResolver) {
    // Status 3 means that the name does not exist. It does not end the lookup: it fails this
    // resolver only, just as the second path's reply does when neither of its addresses is valid.
    s_server->setDns("/r1/dns-query", "n.test", answer({}, 3));
    s_server->setDns("/r2/dns-query", "n.test", answer({{1, "256.1.1.1"}, {1, "1.2.3"}}));
    s_server->setDns("/r3/dns-query", "n.test", answer({{1, "10.0.0.5"}}));
    EXPECT_EQ(resolve(QStringLiteral("n.test")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(asked(1).size(), 1u);
    EXPECT_EQ(asked(2).size(), 1u);
}

TEST_F(DomainResolverTest, BrokenRepliesAreReportedAndSkipped) {
    s_server->setFault({{"path", "/r1/dns-query"}, {"malformed", true}});
    s_server->setFault({{"path", "/r2/dns-query"}, {"status", 502}});
    s_server->setDns("/r3/dns-query", "b.test", answer({{1, "10.0.0.6"}}));
    EXPECT_EQ(resolve(QStringLiteral("b.test")), QStringLiteral("10.0.0.6"));
    // Of the two broken paths, the check is on the one with an unreadable body. Its report gives
    // the server, the name and the body, in that order.
    const Report* invalid = findReport(QStringLiteral("DoH returned invalid JSON"));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->params.at(0), QStringLiteral("server=") + resolverUrl(1));
    EXPECT_EQ(invalid->params.at(1), QStringLiteral("domain=b.test"));
    EXPECT_TRUE(invalid->params.at(2).startsWith(QStringLiteral("body={")));
}

TEST_F(DomainResolverTest, SlowResolversTimeOut) {
    s_server->setFault({{"path", "/r1/dns-query"}, {"delayMs", 3000}});
    s_server->setDns("/r2/dns-query", "s.test", answer({{1, "10.0.0.7"}}));
    DomainResolverOptions o = options();
    // Both limits lie far below the 3 second delay of the first path, so the resolver gives up
    // there and moves on quickly.
    o.dohConnectTimeout = 150ms;
    o.dohHeaderTimeout = 150ms;
    DomainResolver resolver(o);
    EXPECT_EQ(runTask(resolver.resolveFirst(QStringLiteral("s.test"))), QStringLiteral("10.0.0.7"));
}

TEST_F(DomainResolverTest, AllFailingFallsBackToTheSystemWithTwoAttempts) {
    LogCapture log;
    // No answer is set for this name, and the server then replies with status 3 on each path, as
    // the last error below shows.
    EXPECT_FALSE(resolve(QStringLiteral("gone.test")));
    // The system lookup is tried twice for the same name, with systemRetryDelay between the
    // attempts, which the options cut to 10 ms.
    EXPECT_EQ(m_systemAsked, (QStringList{QStringLiteral("gone.test"), QStringLiteral("gone.test")}));
    const Report* all = findReport(QStringLiteral("DNS resolve failed for all methods"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->level, ResolverReportLevel::Error);
    // The report carries the last error of both stages, so one entry explains the whole failure.
    EXPECT_EQ(all->params,
              (QStringList{QStringLiteral("domain=gone.test"), QStringLiteral("lastDoHError=DoH RCODE=3 for gone.test"),
                           QStringLiteral("lastSysError=system DNS SocketException: host not found")}));
    EXPECT_TRUE(log.contains(QStringLiteral("DoH 全部失败，回退系统 DNS: gone.test")));
    EXPECT_TRUE(log.contains(QStringLiteral("DNS 解析全部失败: gone.test")));

    // The IPv6 address comes first but is passed over, since only IPv4 addresses are accepted. The
    // first attempt succeeds, so there is no second.
    m_systemAnswers.insert(QStringLiteral("sys.test"), {QStringLiteral("::1"), QStringLiteral("10.1.1.1")});
    EXPECT_EQ(resolve(QStringLiteral("sys.test")), QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(log.contains(QStringLiteral("系统 DNS 解析成功 (第1次): sys.test → 10.1.1.1")));
}

TEST_F(DomainResolverTest, FiveFailedLookupsPreferTheSystemForSixtySeconds) {
    // Each round uses a new name, so the count runs across names and resolver objects through
    // m_state. The fifth failure, and none before it, leaves the breadcrumb.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FALSE(resolve(QStringLiteral("f%1.test").arg(i)));
        EXPECT_EQ(m_breadcrumbs.size(), i < 5 ? 0 : 1);
    }
    EXPECT_EQ(m_breadcrumbs.value(0), QStringLiteral("DoH degraded after 5 failures, system DNS for 60s"));

    m_systemAnswers.insert(QStringLiteral("ok.test"), {QStringLiteral("10.2.2.2")});
    // Forgets the failed lookups, so the checks below see only what the next one asks.
    s_server->clearRequests();
    m_systemAsked.clear();
    EXPECT_EQ(resolve(QStringLiteral("ok.test")), QStringLiteral("10.2.2.2"));
    EXPECT_EQ(m_systemAsked, QStringList{QStringLiteral("ok.test")});
    EXPECT_TRUE(asked(1).empty());  // no DoH while the system is preferred

    // The clock lands exactly on the end of the period, which already counts as over.
    m_now += DomainResolver::kSystemPreferredMs;  // the period is over
    m_systemAnswers.insert(QStringLiteral("later.test"), {QStringLiteral("10.3.3.3")});
    s_server->setDns("*", "later.test", answer({{1, "10.4.4.4"}}));
    EXPECT_EQ(resolve(QStringLiteral("later.test")), QStringLiteral("10.4.4.4"));
    // One success over HTTPS clears the count and the end time, so five new failures are needed
    // before the system is preferred again.
    EXPECT_EQ(m_state.dohFailureCount, 0);
    EXPECT_FALSE(m_state.systemPreferredUntil);
}

TEST_F(DomainResolverTest, AnEmptyNameIsReportedAndAsksNobody) {
    EXPECT_FALSE(resolve(QStringLiteral("   ")));
    const Report* empty = findReport(QStringLiteral("DNS resolve called with empty domain"));
    ASSERT_TRUE(empty);
    // The name is empty only after trimming. The report keeps the text as it was given, spaces
    // included.
    EXPECT_EQ(empty->params, QStringList{QStringLiteral("   ")});
    EXPECT_TRUE(s_server->requests().empty());
    EXPECT_TRUE(m_systemAsked.isEmpty());
}

TEST_F(DomainResolverTest, ResolversOverTlsNeedATrustedCertificate) {
    DevServerProcess tls({.tls = true});
    std::string error;
    ASSERT_TRUE(tls.start(&error)) << error;
    tls.setDns("*", "t.test", answer({{1, "10.5.5.5"}}));

    DomainResolverOptions o = options();
    // The TLS server is the only resolver here, so no plain one can answer in its place.
    o.resolvers = {resolverUrl(1, &tls)};
    DomainResolver untrusted(o);
    // The certificate is refused, and the system has no entry for the name, so the lookup ends
    // without an address.
    EXPECT_FALSE(runTask(untrusted.resolveFirst(QStringLiteral("t.test"))));

    // Nothing but the test authority is added for the second try. The earlier failure is counted
    // in the shared state, but one is below the limit of five, so HTTPS is still asked first.
    o.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(DevServerProcess::testCaPath()));
    DomainResolver trusted(o);
    EXPECT_EQ(runTask(trusted.resolveFirst(QStringLiteral("t.test"))), QStringLiteral("10.5.5.5"));
}
