// Usage events against the devserver's collection path: the exact query and body, the
// instance identifier kept across events, and every failure dropped without a retry.
#include "backend_fixture.h"

#include "app/app_utils/analytics/analytics_service.h"
#include "app/app_utils/storage/user_info_storage.h"

#include <QRegularExpression>
#include <QTcpServer>

#include <set>

using testsupport::runTask;

namespace {

// Fixture for the tests below. AnalyticsService is a singleton, so SetUp configures it anew for
// each test: one test points it at a dead port and another empties its identifiers, and neither
// setting may leak into the next.
class AnalyticsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // The secret holds a space, an ampersand and an equals sign on purpose. Sent raw they
        // would split or change the query, so the expected target shows whether each value is
        // encoded.
        AnalyticsService::instance().configure({origin(), QStringLiteral("1:42:web:abc"), QStringLiteral("sec ret&=")});
        AnalyticsService::instance().setUserIdProvider({});
    }

    std::vector<DevServerProcess::Json> collected() { return s_server->requests("/mp/collect"); }
    // Waits for the event to finish and returns the service's own verdict, which is false for
    // every kind of drop.
    static bool send(const QString& name, std::optional<QVariantMap> params = std::nullopt) {
        return runTask(AnalyticsService::instance().sendEvent(name, std::move(params)));
    }
};

TEST_F(AnalyticsTest, PostsTheEventWithItsQueryAndBody) {
    // With the id provider cleared in SetUp, user_id=42 comes from this saved record. The uuid
    // must stay out of the request, and the exact target and body checks would show it.
    runTask(UserInfoStorage::save(Json{{"id", 42}, {"username", "demo"}, {"uuid", "secret-uuid"}}));
    ASSERT_TRUE(
        send(QStringLiteral("sign_up"), QVariantMap{{QStringLiteral("method"), QStringLiteral("accountRegister")}}));

    const auto got = collected();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["method"], "POST");
    // The query in its order, each value encoded.
    EXPECT_EQ(got[0]["target"], "/mp/collect?firebase_app_id=1%3A42%3Aweb%3Aabc&api_secret=sec%20ret%26%3D&user_id=42");
    EXPECT_EQ(got[0]["headers"]["Content-Type"], "application/json");

    const QString id = SPUtils::instance().getString(AnalyticsService::kInstanceIdKey);
    // The identifier differs from run to run, so only its shape is checked: 13 digits, then two
    // numbers of 1 to 10 digits each, joined by hyphens.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{13}-[0-9]{1,10}-[0-9]{1,10}$")).match(id).hasMatch())
        << id.toStdString();
    // The body is compared as a whole, so an extra field fails the test just as a missing one
    // does.
    const DevServerProcess::Json expected = {
        {"app_instance_id", id.toStdString()},
        {"events",
         DevServerProcess::Json::array({{{"name", "sign_up"}, {"params", {{"method", "accountRegister"}}}}})}};
    EXPECT_EQ(got[0]["params"], expected);
}

TEST_F(AnalyticsTest, AnEventWithoutParamsSendsNullAndTheInstanceIdStays) {
    ASSERT_TRUE(send(QStringLiteral("first_open")));
    ASSERT_TRUE(send(QStringLiteral("register")));
    const auto got = collected();
    ASSERT_EQ(got.size(), 2u);
    // Signed out: the user id is there, empty.
    EXPECT_EQ(got[0]["target"], "/mp/collect?firebase_app_id=1%3A42%3Aweb%3Aabc&api_secret=sec%20ret%26%3D&user_id=");
    EXPECT_TRUE(got[0]["params"]["events"][0]["params"].is_null());
    EXPECT_EQ(got[0]["params"]["events"][0]["name"], "first_open");
    EXPECT_EQ(got[1]["params"]["events"][0]["name"], "register");
    // The first event creates and stores the identifier and the second reads it back, so both
    // bodies and the storage must agree.
    EXPECT_EQ(got[0]["params"]["app_instance_id"], got[1]["params"]["app_instance_id"]);
    EXPECT_EQ(QString::fromStdString(got[0]["params"]["app_instance_id"].get<std::string>()),
              SPUtils::instance().getString(AnalyticsService::kInstanceIdKey));
}

TEST_F(AnalyticsTest, FailuresAreDroppedOnceWithoutARetry) {
    struct Case {
        const char* name;
        DevServerProcess::Json fault;
    };
    // A 200 with a body is a failure too: the service does not take every success status as
    // delivery.
    const Case cases[] = {
        {"server error", {{"path", "/mp/collect"}, {"status", 500}}},
        {"other success status", {{"path", "/mp/collect"}, {"status", 200}, {"body", "{}"}}},
        {"connection dropped", {{"path", "/mp/collect"}, {"drop", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous round's request, so the count of 1 below belongs to this case alone.
        // A count of 2 would mean a retry.
        s_server->reset();
        s_server->setFault(c.fault);
        EXPECT_FALSE(send(QStringLiteral("set_email")));
        EXPECT_EQ(collected().size(), 1u);
    }
}

TEST_F(AnalyticsTest, WithoutANetworkTheEventIsDroppedSilently) {
    // A port nobody listens on.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one. Once the probe is closed, a
    // connection to it is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    AnalyticsService::instance().configure(
        {QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("app"), QStringLiteral("secret")});
    EXPECT_FALSE(send(QStringLiteral("set_phone")));
    // Fire and forget from the screens' side: nothing to await, nothing thrown.
    Analytics::logEvent(QStringLiteral("set_phone"));
    // Keeps the event loop turning so the unawaited event runs into its failure inside this test
    // and not during a later one.
    testsupport::spin(std::chrono::milliseconds(200));
}

TEST_F(AnalyticsTest, AnEventNobodyWaitsForStillArrives) {
    Analytics::logEvent(QStringLiteral("register"));
    Analytics::logEvent(QStringLiteral("start_free_trial"), QVariantMap{{QStringLiteral("k"), 1}});
    // logEvent gives nothing to wait on, so the server's record is polled until both events are
    // there.
    ASSERT_TRUE(testsupport::spinUntil([this] { return collected().size() == 2; }));
    const auto got = collected();
    // The two events run independently and may arrive in either order, hence a set.
    std::set<std::string> names{got[0]["params"]["events"][0]["name"], got[1]["params"]["events"][0]["name"]};
    EXPECT_EQ(names, (std::set<std::string>{"register", "start_free_trial"}));
}

TEST_F(AnalyticsTest, WithoutInstalledIdentifiersNothingIsSent) {
    AnalyticsService::instance().configure({origin(), QString(), QString()});
    EXPECT_FALSE(send(QStringLiteral("first_open")));
    EXPECT_TRUE(collected().empty());
    // The event is given up before an instance identifier is made, so nothing is left in storage
    // either.
    EXPECT_FALSE(SPUtils::instance().containsKey(AnalyticsService::kInstanceIdKey));
}

TEST_F(AnalyticsTest, SignUpCarriesItsMethod) {
    ASSERT_TRUE(runTask(Analytics::logSignUp(QStringLiteral("emailRegister"))));
    const auto got = collected();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["params"]["events"][0],
              (DevServerProcess::Json{{"name", "sign_up"}, {"params", {{"method", "emailRegister"}}}}));
}

}  // namespace
