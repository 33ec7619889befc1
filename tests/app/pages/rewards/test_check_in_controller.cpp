// The check-in rules against the devserver: a refused draw shows only its toast, a won draw
// shows the dialog and then refreshes, the code status leads to the redeem screen only when
// unused, odd list replies, and the reward times.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/rewards/check_in_controller.h"
#include "app_assets/app_locale.h"
#include "app_assets/app_assets.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/date_extensions.h"
#include "common_utils/utils/toast_presenter.h"
#include "tests/support/build_paths.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = DevServerProcess::Json;

TEST(CheckInModels, CodeStatusZeroAloneIsUnusedAndKeysRoundTrip) {
    // Zero is matched as a number, so 0.0 counts as unused, while the string "0" and a missing
    // status do not. An incomplete reply is therefore treated like a used code.
    const struct {
        const char* json;
        bool unused;
    } cases[] = {{R"({"status": 0})", true}, {R"({"status": 0.0})", true}, {R"({"status": 1})", false},
                 {R"({"status": 2})", false}, {R"({"status": "0"})", false}, {R"({})", false}};
    for (const auto& c : cases) EXPECT_EQ(CdKeyRewardModel::fromJson(Json::parse(c.json)).unused(), c.unused) << c.json;

    // The key styles are mixed within one object, log_time beside userId, so the comparison fails
    // if either key is changed to match the other.
    const Json code = Json::parse(R"({"id": 1, "code": "VL-1", "period": 24, "status": 0, "log_time": 1700000000000, "userId": 3})");
    EXPECT_EQ(CdKeyRewardModel::fromJson(code).toJson(), code);
    // The fraction in checkinTime must survive the round trip. The model keeps the number as it
    // came, and the truncation checked in the next test belongs to formatTime.
    const Json time = Json::parse(R"({"id": 1, "userId": 3, "rewardPeriod": 30, "checkinTime": 1700000000000.7, "remark": "r"})");
    EXPECT_EQ(CheckInRewardModel::fromJson(time).toJson(), time);
}

TEST(CheckInModels, AFractionalCheckinTimeIsTruncated) {
    // Rounding 1700000000999.9 would give 1700000001000 and carry the time into the next second;
    // truncating keeps 1700000000999.
    const auto m = CheckInRewardModel::fromJson(Json::parse(R"({"checkinTime": 1700000000999.9})"));
    EXPECT_EQ(CheckInController::formatTime(m.checkinTime), DateExtensions::toFormatDate(qint64(1700000000999)));
    EXPECT_EQ(CheckInController::formatTime(std::nullopt), DateExtensions::toFormatDate(std::optional<qint64>()));
}

namespace {

// Takes the place of the screen: each callback writes down its call and draws nothing. The lambdas
// hold this object's address, so it must stay in place and outlive the controller that receives
// them.
struct Recorded {
    QStringList waitedToasts;
    QStringList dialogs;
    QStringList pushes;
    QStringList copied;
    int animations = 0;
    int loadings = 0;
    int dismissed = 0;

    CheckInUi ui() {
        CheckInUi u;
        u.showLoading = [this] { ++loadings; };
        u.dismissLoading = [this] { ++dismissed; };
        u.showDrawAnimation = [this] { ++animations; };
        u.dismissOverlay = [] {};
        // Finishes at once, so drawReward() goes on without waiting for a toast to close, and the
        // test can check what follows within a single runTask.
        u.showToastAndWait = [this](QString m) -> QCoro::Task<void> {
            waitedToasts << m;
            co_return;
        };
        // Answers true immediately, as if the user had accepted the dialog, which lets the refresh
        // after a won draw run in the same task.
        u.showRewardDialog = [this](QString m) -> QCoro::Task<bool> {
            dialogs << m;
            co_return true;
        };
        u.push = [this](QString r, QVariant) { pushes << r; };
        u.copyToClipboard = [this](QString c) { copied << c; };
        return u;
    }
};

class CheckInControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce();
        // The tests compare English text such as "Copied Successfully" and "minutes", so the
        // language is fixed for the suite.
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    // The order matters: the server is reset before the user is patched to 5 points, and both come
    // before the login and the page load, so what the controller first fetches already holds those
    // points. Expected values such as "5" and "4" in the tests count from here.
    void SetUp() override {
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("checkin-test-device");
        ToastPresenter::install([this](const QString& m) { toasts << m; });
        s_server->reset();
        s_server->patchUser("demo", {{"checkinPoint", 5}});
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin("demo", "demo1234"));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
        m_controller = std::make_unique<CheckInController>(rec.ui());
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        // Waits out the first refresh. Otherwise its requests could arrive after a test's
        // clearRequests() and be counted as the test's own.
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_controller->refreshes() >= 1; }));
    }
    // The installed handler captures the fixture, so it is replaced before the fixture is
    // destroyed.
    void TearDown() override { ToastPresenter::install({}); }

    // Takes the last part of the path; the prefix is added here. Counts start from the last
    // clearRequests() or reset().
    static size_t count(const std::string& path) { return s_server->requests("/v4/api/system/" + path).size(); }

    // One server process serves the whole suite: created in SetUpTestSuite, deleted in
    // TearDownTestSuite. State left by one test is cleared by the reset() in SetUp.
    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QStringList toasts;
    // Declared before m_controller, so it is destroyed after it and the callbacks do not dangle
    // while the controller goes away.
    Recorded rec;
    std::unique_ptr<CheckInController> m_controller;
};

}  // namespace

// Everything checked here already happened in SetUp. One loading and one dismissal show that the
// three loads share a single box.
TEST_F(CheckInControllerTest, StartLoadsTheRecordAndBothListsUnderOneLoadingBox) {
    EXPECT_EQ(rec.loadings, 1);
    EXPECT_EQ(rec.dismissed, 1);
    EXPECT_FALSE(m_controller->timeRewards().empty());
    EXPECT_FALSE(m_controller->codeRewards().empty());
    EXPECT_EQ(CheckInController::stats().points, "5");
}

TEST_F(CheckInControllerTest, ARefusedDrawShowsOnlyTheToastAndSendsNoRefresh) {
    // Settles the next draw's outcome on the server, so the test does not depend on chance.
    s_server->control("POST", "draw", {{"next", "refuse"}});
    s_server->clearRequests();
    // The notification counter keeps rising over the controller's life, so it is read before the
    // draw and compared as a difference afterwards.
    const int counts = m_controller->getMultiIdValue({CheckInController::kUpdateCount});
    testsupport::runTask(m_controller->drawReward());
    EXPECT_EQ(rec.animations, 1);
    ASSERT_EQ(rec.waitedToasts.size(), 1);
    EXPECT_FALSE(rec.waitedToasts[0].isEmpty());
    EXPECT_TRUE(rec.dialogs.isEmpty());
    // These three queries are what a refresh sends, so zero for each shows that the refusal ended
    // the flow before that step.
    EXPECT_EQ(count("system_checkin_reward_query"), 0u);
    EXPECT_EQ(count("system_cdkey_reward_query"), 0u);
    EXPECT_EQ(count("system_user_info"), 0u);
    EXPECT_EQ(m_controller->getMultiIdValue({CheckInController::kUpdateCount}), counts + 1)
        << "the statistics are rebuilt from the stored record";
}

TEST_F(CheckInControllerTest, AWonDrawShowsTheMessageThenRefreshes) {
    s_server->control("POST", "draw", {{"next", "time"}});
    // Taken before the draw because the server's starting list is not fixed here; a won time
    // reward must add exactly one row.
    const size_t before = m_controller->timeRewards().size();
    s_server->clearRequests();
    testsupport::runTask(m_controller->drawReward());
    ASSERT_EQ(rec.dialogs.size(), 1);
    EXPECT_TRUE(rec.dialogs[0].contains("minutes")) << rec.dialogs[0].toStdString();
    EXPECT_TRUE(rec.waitedToasts.isEmpty());
    EXPECT_EQ(count("system_checkin_reward_query"), 1u);
    EXPECT_EQ(count("system_user_info"), 1u);
    EXPECT_EQ(m_controller->timeRewards().size(), before + 1);
    // The draw costs one point: 5 from SetUp becomes 4. The value is right only if the user record
    // was fetched again after the dialog.
    EXPECT_EQ(CheckInController::stats().points, "4");
}

TEST_F(CheckInControllerTest, OnlyAnUnusedCodeLeadsToTheRedeemScreen) {
    m_controller->tapCodeStatus(CdKeyRewardModel::fromJson(Json::parse(R"({"status": 0})")));
    m_controller->tapCodeStatus(CdKeyRewardModel::fromJson(Json::parse(R"({"status": 1})")));
    m_controller->tapCodeStatus(CdKeyRewardModel::fromJson(Json::parse(R"({"status": 3})")));
    // Comparing the whole list also shows that statuses 1 and 3 pushed nothing, since a second
    // push would make it longer.
    EXPECT_EQ(rec.pushes, QStringList{"/redeemCode"});
    m_controller->copyCode("VL-1234");
    EXPECT_EQ(rec.copied, QStringList{"VL-1234"});
    EXPECT_EQ(toasts.last(), "Copied Successfully");
}

TEST_F(CheckInControllerTest, AnObjectInsteadOfAListEmptiesItAndAFailureKeepsIt) {
    const size_t codes = m_controller->codeRewards().size();
    // The two faults differ in kind. The first reply succeeds but carries an object where a list
    // belongs, so the time rewards become empty. The second fails with code 500, so the code
    // rewards from SetUp stay. Each fault applies once, to the single refresh below.
    s_server->setFault({{"path", "/v4/api/system/system_checkin_reward_query"},
                        {"body", R"({"code":200,"msg":"success","errorCode":0,"data":{"id":1}})"}, {"times", 1}});
    s_server->setFault({{"path", "/v4/api/system/system_cdkey_reward_query"},
                        {"body", R"({"code":500,"msg":"Busy","errorCode":0,"data":null})"}, {"times", 1}});
    testsupport::runTask(m_controller->refresh());
    EXPECT_TRUE(m_controller->timeRewards().empty());
    EXPECT_EQ(m_controller->codeRewards().size(), codes);
    // The failure text arrives through the global toast handler, not through the controller's own
    // showToastAndWait, and the refresh must show it once.
    EXPECT_EQ(toasts.count("Busy"), 1);
}

TEST_F(CheckInControllerTest, ChangingToTheSameTabNotifiesNothing) {
    const QStringList tab{CheckInController::kUpdateTab};
    // Tab 0 is already the current one after start, so the counter stays at 0. The change to tab 1
    // then raises it to 1.
    m_controller->changeTab(0);
    EXPECT_EQ(m_controller->getMultiIdValue(tab), 0);
    m_controller->changeTab(1);
    EXPECT_EQ(m_controller->tab(), 1);
    EXPECT_EQ(m_controller->getMultiIdValue(tab), 1);
}
