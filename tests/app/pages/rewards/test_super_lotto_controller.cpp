// The lottery rules against the devserver: the pool text drops the seconds, nothing is sent
// before the draw is loaded, a refused bet changes nothing but the toast, one confirmed dialog
// places exactly one bet.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/pages/rewards/super_lotto_controller.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"
#include "tests/support/build_paths.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using Json = DevServerProcess::Json;

TEST(LotteryDuration, WholeDaysHoursAndMinutesTheSecondsDropped) {
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    // The first case is 90061 seconds: one day of 86400, one hour of 3600, one minute of 60 and a
    // second that is dropped. Thirty days stay "30d" and do not turn into months, and a negative
    // time reads as zero.
    const struct {
        qint64 seconds;
        const char* en;
    } cases[] = {{86400 + 3600 + 60 + 1, "1d 1h 1m"}, {86400, "1d 0h 0m"}, {59, "0d 0h 0m"},
                 {30 * 86400 + 23 * 3600 + 59 * 60 + 59, "30d 23h 59m"}, {-5, "0d 0h 0m"}};
    for (const auto& c : cases) EXPECT_EQ(SuperLottoController::durationText(c.seconds), c.en) << c.seconds;
    AppLocale::setupLocale(LangTypes::locale(LangType::zhCN));
    EXPECT_EQ(SuperLottoController::durationText(86400 + 3600 + 60 + 1), QStringLiteral("1天1小时1分钟"));
    // The language is global to the process, so English is restored for the tests that follow.
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
}

TEST(LotteryModels, KeysRoundTrip) {
    // The spelling is uneven, userid beside lotteryId, and toJson() must return it as it came. A
    // winner of 0 stands for a bet without a winner, as hasWinner() confirms.
    const Json bet = Json::parse(R"({"drawingTime": 1, "amount": 1, "winner": 0, "award": 86400, "id": 2,
        "userid": 3, "lotteryId": 4, "logTime": 5, "status": true})");
    EXPECT_EQ(MyLottery::fromJson(bet).toJson(), bet);
    EXPECT_FALSE(MyLottery::fromJson(bet).hasWinner());
    const Json info = Json::parse(R"({"award": 1, "drawingTime": 2, "id": 3, "logTime": 4, "remark": "r", "status": 0, "userid": 0})");
    EXPECT_EQ(LotteryInfo::fromJson(info).toJson(), info);
}

namespace {

class SuperLottoTest : public ::testing::Test {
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
    void SetUp() override {
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("lotto-test-device");
        // The handler captures this fixture, so TearDown replaces it before the toasts list is
        // gone.
        ToastPresenter::install([this](const QString& m) { toasts << m; });
        s_server->reset();
    }
    void TearDown() override { ToastPresenter::install({}); }
    // Takes the account as a parameter because the server treats them differently: "demo" can bet,
    // while "expired" is refused.
    void signIn(const char* user) {
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin(user, "demo1234"));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
    }
    // Counts the bets that reached the server since the last clearRequests() or reset(), including
    // refused ones.
    static size_t bets() { return s_server->requests("/v4/api/user/user_join_lottery").size(); }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QStringList toasts;
};

}  // namespace

TEST_F(SuperLottoTest, BeforeTheDrawIsLoadedConfirmingSendsNothing) {
    signIn("demo");
    // The callback stands for the confirm dialog and agrees at once. Neither page init nor
    // loadInfo() has run, so there is no lottery id to send, and the agreement must lead to no
    // request and no toast.
    SuperLottoController c([]() -> QCoro::Task<bool> { co_return true; });
    s_server->clearRequests();
    testsupport::runTask(c.joinWithDialog());
    EXPECT_EQ(bets(), 0u);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SuperLottoTest, OneConfirmedDialogPlacesOneBetAndReloads) {
    signIn("demo");
    int asked = 0;
    bool answer = false;
    // The lambda captures by reference, so changing answer later decides how the next dialog ends,
    // and asked counts how often one was opened.
    SuperLottoController c([&]() -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    });
    c.onLifecycleChanged(LifecycleState::onPageInit);
    // Both loads are run to their end here, because page init alone would not guarantee that the
    // pool and the list are filled when they are read below.
    testsupport::runTask(c.loadInfo());
    testsupport::runTask(c.getMyList());
    ASSERT_TRUE(c.info().has_value());
    const size_t before = c.bets().size();
    const qint64 pool = c.info()->award->toInt();
    s_server->clearRequests();

    testsupport::runTask(c.joinWithDialog());  // cancelled
    EXPECT_EQ(bets(), 0u);
    answer = true;
    testsupport::runTask(c.joinWithDialog());
    // One dialog for the cancelled try and one for the confirmed try, so a single confirmation
    // does not ask twice.
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(bets(), 1u);
    // The id must be that of the loaded draw, and it travels as text, so the number is turned into
    // a string before comparing.
    EXPECT_EQ(s_server->requests("/v4/api/user/user_join_lottery")[0]["params"]["lotteryid"],
              QString::number(c.info()->id->toInt()).toStdString());
    EXPECT_EQ(c.bets().size(), before + 1);
    // The bet raises the pool by 86400, an amount that durationText() writes as "1d 0h 0m". The
    // new value shows that the draw was loaded again after the bet.
    EXPECT_EQ(c.info()->award->toInt(), pool + 86400);
    // The front of the list is read as the new bet; its draw is still open, so it has no winner.
    EXPECT_FALSE(c.bets().front().hasWinner());
}

TEST_F(SuperLottoTest, ARefusedBetChangesNothingButTheToast) {
    signIn("expired");
    SuperLottoController c([]() -> QCoro::Task<bool> { co_return true; });
    c.onLifecycleChanged(LifecycleState::onPageInit);
    testsupport::runTask(c.loadInfo());
    testsupport::runTask(c.getMyList());
    // These are copies, so the comparisons after the bet are by value against the earlier state.
    const auto info = c.info();
    const auto list = c.bets();
    // Sums up the notifications sent so far. An unchanged number means that the refusal did not
    // even cause a rebuild with equal data.
    const int tags = c.getMultiIdValue(c.shouldNotifyIds());
    testsupport::runTask(c.joinWithDialog());
    ASSERT_EQ(toasts.size(), 1);
    // The server's reason must reach the user, so its text is checked as well as the number of
    // toasts.
    EXPECT_TRUE(toasts[0].contains("3+ days")) << toasts[0].toStdString();
    EXPECT_EQ(c.info(), info);
    EXPECT_EQ(c.bets(), list);
    EXPECT_EQ(c.getMultiIdValue(c.shouldNotifyIds()), tags);
}
