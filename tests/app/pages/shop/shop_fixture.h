/*
 * One server process serves a whole suite and is reset before each test, so tests start from the
 * same state without paying for a new process. A test first stores what the flow will read (token,
 * record, display settings, rate), then builds a controller around ShopUiLog::ui() and runs an
 * action to its end with runTask(). The controller's questions to the screen land in uiLog, which
 * records them and answers from its script; the test then compares uiLog with the requests the
 * server saw. Answers are read when a dialog is asked for, so they may be set after the controller
 * is made but must be set before the action runs.
 */
#pragma once
// What the shop tests share: a devserver on loopback with the app's request pipeline, fresh
// preferences per test, sign-in through a token from the server's controls, and a ShopUi
// that answers the dialogs by script and records everything else.

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/shop/shop_controller.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace shoptest {

using namespace std::chrono_literals;

inline const std::string kPurchasePath = "/v4/api/payment/payment_purchase";
inline const std::string kCouponPath = "/v4/api/payment/payment_coupon";
inline const std::string kShopPath = "/v4/api/payment/payment_shop";

// The screen side of the shop, scripted.
struct ShopUiLog {
    // Filled by the ShopUi callbacks. Toasts that go through ToastPresenter are kept apart, in the
    // fixture's presentedToasts.
    QStringList toasts;
    QStringList pushes;
    QList<QUrl> opened;
    QStringList upgradeRatios;  // one per upgrade notice
    int guestNotices = 0;
    // One entry per chooser shown, even when it offered nothing, so the size counts openings and
    // an entry can be an empty list.
    std::vector<std::vector<PaymentOption>> choosers;
    // No value stands for closing the chooser. A value is returned as it is, without a check that
    // it was among the options.
    std::optional<QString> chooserAnswer = QStringLiteral("alipay");
    // Typed into the code dialog, one per "Confirm"; the dialog closes after the last.
    QStringList couponCodes;
    std::vector<CouponCheck> checks;
    // Counted apart from checks, since a dialog with no scripted codes opens and closes without
    // checking one.
    int couponDialogs = 0;
    std::vector<PaymentSummary> confirmations;
    bool confirmAnswer = true;

    // The coroutines are static functions that take what they need as parameters, so the values
    // live in the coroutine's own frame. A capturing lambda as the coroutine would read its
    // captures from a closure that may be gone after a suspension. Only the log is a pointer and
    // has to outlive the task.
    static QCoro::Task<std::optional<CouponModel>> runCouponDialog(ShopUiLog* log, ShopUi::Checker check) {
        ++log->couponDialogs;
        // A copy, so that the loop stays valid if the script is changed while a check is
        // suspended.
        const QStringList codes = log->couponCodes;
        for (const QString& code : codes) {
            const CouponCheck result = co_await check(code);
            log->checks.push_back(result);
            // An accepted code ends the dialog and later codes are not tried. With "WRONG" and
            // "SAVE10", the first result is recorded as failed, the second is accepted and its
            // model is returned.
            if (result.kind == CouponCheck::Kind::accepted) co_return result.model;
        }
        // The script ran out without an accepted code, which the controller sees as a dialog that
        // was closed.
        co_return std::nullopt;
    }
    static QCoro::Task<std::optional<QString>> runChooser(ShopUiLog* log, std::vector<PaymentOption> options) {
        log->choosers.push_back(std::move(options));
        co_return log->chooserAnswer;
    }
    static QCoro::Task<bool> runConfirm(ShopUiLog* log, PaymentSummary summary) {
        log->confirmations.push_back(std::move(summary));
        co_return log->confirmAnswer;
    }
    static QCoro::Task<void> runUpgrade(ShopUiLog* log, QString ratio) {
        log->upgradeRatios << ratio;
        co_return;
    }

    // The callbacks hold a pointer to this log, so it must stay in place and outlive every ShopUi
    // made from it. In the fixture it is a member, and TearDown deletes the controller before
    // members are destroyed.
    ShopUi ui() {
        ShopUi ui;
        ui.showToast = [this](const QString& m) { toasts << m; };
        ui.showUpgradeNotice = [this](QString ratio) { return runUpgrade(this, std::move(ratio)); };
        ui.showGuestNotice = [this] { ++guestNotices; };
        ui.push = [this](const QString& location) { pushes << location; };
        ui.choosePayment = [this](std::vector<PaymentOption> o) { return runChooser(this, std::move(o)); };
        ui.enterCoupon = [this](ShopUi::Checker c) { return runCouponDialog(this, std::move(c)); };
        ui.confirmPayment = [this](PaymentSummary s) { return runConfirm(this, std::move(s)); };
        // Records the address and reports success; no browser is started.
        ui.openUri = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        return ui;
    }
};

// Derived suites use the same static server pointer. Each suite starts its own server and clears
// the pointer at the end, so the next one doesn't find a deleted process.
class ShopFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce({.log = true});
        // A fixed answer, and English as the locale, because tests compare toasts and other texts
        // literally.
        StorageUtil::setSimplifiedChineseHook([] { return false; });
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        s_server->reset();
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("shop-test-device");
        AppDevice::model = QStringLiteral("test-model");
        AppDevice::systemVersion = QStringLiteral("Test OS 1");
        AppDevice::os = QStringLiteral("windows");
        // An empty function removes the test clock. A test may install one, and the setting is
        // global, so it is cleared both here and in TearDown.
        UserInfoStorage::setClockForTesting({});
        // The callback captures this fixture, so TearDown has to take it out again before the
        // object goes away.
        ToastPresenter::install([this](const QString& m) { presentedToasts << m; });
    }

    void TearDown() override {
        // The pointer is null if no controller was made or if it is already gone. The controller
        // goes first; then queued frame callbacks and events run while the fixture and its toast
        // callback still exist.
        if (m_controller) {
            m_controller->dispose();
            delete m_controller.data();
        }
        FrameScheduler::instance().flush();
        testsupport::spin(20ms);
        ToastPresenter::install({});
        UserInfoStorage::setClockForTesting({});
    }

    // A controller as its page makes it (plans loading), with the scripted screen.
    ShopController* makeController(bool init = true) {
        // The QPointer doesn't own the controller; TearDown deletes the one it holds at the end.
        // Call this once per test, since a second call overwrites the pointer.
        m_controller = new ShopController(uiLog.ui());
        if (init) {
            m_controller->onLifecycleChanged(LifecycleState::onPageInit);
            waitForPlans();
        }
        return m_controller;
    }
    void waitForPlans() {
        ASSERT_TRUE(testsupport::spinUntil([this] { return m_controller && !m_controller->isLoading(); }));
    }

    // Signs the account in as the web page's deep link would, and stores its record.
    static void signIn(const std::string& user = "demo") {
        // The token has to be stored before the record is fetched, because the fetch is made as
        // the signed-in account.
        const Json reply = s_server->control("POST", "token", {{"username", user}});
        ASSERT_TRUE(reply.is_object()) << "no token";
        StorageUtil::setToken(QString::fromStdString(reply["token"].get<std::string>()));
        refreshRecord();
    }
    // The stored record is a local copy. After patchUser() it keeps the old values until this
    // runs.
    static void refreshRecord() {
        const ResResult r = testsupport::runTask(RequestManager::fetchSystemUserInfo());
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
        testsupport::runTask(UserInfoStorage::save(r.payload()));
    }
    // The display configuration as the server answers it now, stored.
    static void storeDisplayConfig(const Json& overrides = Json::object()) {
        // Without overrides the server's settings stay as they are and are only fetched and
        // stored.
        if (!overrides.empty()) s_server->control("POST", "display", overrides);
        const ResResult r = testsupport::runTask(RequestManager::displayConfig());
        ASSERT_TRUE(r.isSuccess());
        testsupport::runTask(DisplayStorage::save(r.payload()));
    }
    // The rate is text, so tests can also store one that is not a number, such as "seven".
    static void storeRate(const char* rate) { testsupport::runTask(ConfigStorage::save(Json{{"currencyRate", rate}})); }
    static void setPlans(const Json& plans) { s_server->control("POST", "plans", {{"plans", plans}}); }
    // Bypasses the server, for records that need exact values, such as an expiry measured from a
    // test clock.
    static void storeRecord(const Json& record) { testsupport::runTask(UserInfoStorage::save(record)); }

    static QString origin() { return QString::fromStdString(s_server->origin()); }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    ShopUiLog uiLog;
    QStringList presentedToasts;
    QPointer<ShopController> m_controller;
};

}  // namespace shoptest
