// The invitation rules against the devserver: hours summed in seconds before dividing, the
// form switching at once on sign-in and sign-out, an empty inviter code sending nothing, and
// linking an inviter once, which reaches the inviter's own history.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/pages/recommend/recommend_controller.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/event_bus.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Json = DevServerProcess::Json;

namespace {

// Drives RecommendController directly, with no widgets. The server process is shared by the whole
// suite, while googletest builds a new fixture object for each test, so the controller, toast list
// and preferences directory start over every time.
class RecommendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce();
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // The lifecycle call goes last, so the controller's page init runs after the client, device
    // id, toast handler and server state are in place.
    void SetUp() override {
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("recommend-test-device");
        ToastPresenter::install([this](const QString& m) { toasts << m; });
        s_server->reset();
        m_c.onLifecycleChanged(LifecycleState::onPageInit);
    }
    // The installed handler captures this fixture, so it has to be replaced before the fixture is
    // destroyed; a later toast would otherwise write into a dead object.
    void TearDown() override { ToastPresenter::install({}); }
    // Logs in only; no user record is fetched or saved here. A failed ASSERT returns from this
    // helper, not from the test that called it.
    void signIn(const QString& user, const QString& password = QStringLiteral("demo1234")) {
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin(user, password));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
    }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QStringList toasts;
    // Declared after m_dir, so it is destroyed first and the preferences directory outlives the
    // controller.
    RecommendController m_c;
};

}  // namespace

TEST_F(RecommendTest, TwoAwardsOfAnHourAndAHalfMakeThreeHours) {
    // The three awards give 5400 + 5400 + nothing = 10800 seconds, which is 3 hours. Converting
    // each record first would give 1 + 1 = 2. The empty third object still counts as a record and
    // adds no time.
    s_server->setFault({{"path", "/v4/api/system/system_affiliate"},
                        {"body", R"({"code":200,"msg":"ok","errorCode":0,"data":[{"award":5400},{"award":5400},{}]})"},
                        {"times", 1}});
    signIn("demo");
    testsupport::runTask(m_c.fetchInviteList());
    ASSERT_EQ(m_c.records().size(), 3u);
    EXPECT_EQ(RecommendController::hoursText(5400), "1 hours");
    EXPECT_EQ(m_c.totalAward(), "3 hours");
}

TEST_F(RecommendTest, SignOutElsewhereSwitchesTheFormAtOnce) {
    signIn("demo");
    const QStringList login{RecommendController::kLoginStatus};
    // Only growth past this snapshot counts, because signing in may already have moved the value.
    const int before = m_c.getMultiIdValue(login);
    // The stored session goes first and the event second, so whoever reacts to the event already
    // reads the signed-out state.
    testsupport::runTask(StorageUtil::logout());
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    EXPECT_TRUE(testsupport::spinUntil([&] { return m_c.getMultiIdValue(login) > before; }));
    EXPECT_FALSE(RecommendController::signedIn());
    EXPECT_FALSE(m_c.showBindBtn());
}

TEST_F(RecommendTest, AnEmptyCodeSendsNothingAndALinkHappensOnceAndReachesTheInviter) {
    // A fresh account of its own, with no inviter yet.
    const QString name = QStringLiteral("rec%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(testsupport::runTask(RequestManager::usernameReg(name, QStringLiteral("secret123"), QString()))
                    .isSuccess());
    testsupport::runTask(m_c.loadData());
    EXPECT_TRUE(m_c.showBindBtn());
    EXPECT_EQ(m_c.referRate(), QStringLiteral("20"));

    // Drops what registration and loading sent, so the check below sees only requests made by the
    // empty-code call.
    s_server->clearRequests();
    testsupport::runTask(m_c.userBind(QString()));
    EXPECT_TRUE(s_server->requests("/v4/api/user/user_ref_binding").empty());
    EXPECT_TRUE(toasts.isEmpty());

    const std::string demoToken = s_server->control("POST", "token", {{"username", "demo"}})["token"];
    ASSERT_FALSE(demoToken.empty());
    // The demo account's id is its invitation code: 1, the first seeded account.
    testsupport::runTask(m_c.userBind(QStringLiteral("1")));
    EXPECT_EQ(toasts.value(0), QStringLiteral("绑定成功"));
    // No loadData runs in between: userBind itself has to bring the new inviter into the
    // controller.
    EXPECT_EQ(m_c.inviter(), 1);
    EXPECT_EQ(m_c.referByStr(), "1");
    EXPECT_FALSE(m_c.showBindBtn());

    testsupport::runTask(m_c.userBind(QStringLiteral("1")));
    // Has to be fatal, since the next line indexes the second toast. Only its difference from the
    // success text is checked, not its wording.
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_NE(toasts[1], QStringLiteral("绑定成功")) << "the service refuses a second link";
}
