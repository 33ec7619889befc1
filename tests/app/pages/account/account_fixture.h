/*
 * Gives account tests a running backend and a recorder for what the controllers do to the screen.
 * One server process serves a whole suite, and before each test it is reset and the client gets
 * fresh preferences pointing at it. A test then changes the account on the server, refreshes the
 * locally stored record and lets a controller act on it. The outcome is read from three places:
 * the toasts, the UiLog and the requests the server received.
 */
#pragma once
// What the account tests share: a devserver on loopback behind the app's request pipeline,
// fresh preferences per test, toasts and screen actions recorded, and helpers to sign the
// seeded account in and read what the server received.

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/account/account_ui.h"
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
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace accounttest {

using namespace std::chrono_literals;
using Json = DevServerProcess::Json;

// The kind decides which other fields carry something: push and replace fill location and
// arguments, go fills the location, jump fills the index, and the two pops fill nothing more.
struct Navigation {
    QString kind;  // "push", "replace", "go", "pop", "popToRoot", "jump"
    QString location;
    QVariant arguments;
    int index = -1;
};

// The screen actions the controllers ask for, recorded.
struct UiLog {
    QList<Navigation> navigations;
    QStringList waitedToasts;
    // canPop and confirm are answers a test sets before the controller asks. The other fields are
    // filled by the callbacks.
    bool canPop = false;
    bool confirm = true;
    int confirmations = 0;

    // The callbacks hold a pointer to this log, so it must stay at the same address for as long as
    // a controller may use them. Assigning a new value to the log is fine and simply empties it.
    AccountUi ui() {
        AccountUi ui;
        ui.push = [this](const QString& l, const QVariant& a) { navigations.push_back({"push", l, a}); };
        ui.replace = [this](const QString& l, const QVariant& a) { navigations.push_back({"replace", l, a}); };
        ui.go = [this](const QString& l) { navigations.push_back({"go", l, {}}); };
        ui.canPop = [this] { return canPop; };
        ui.pop = [this] { navigations.push_back({"pop", {}, {}}); };
        ui.popToRoot = [this] { navigations.push_back({"popToRoot", {}, {}}); };
        ui.jumpTo = [this](int i) { navigations.push_back({"jump", {}, {}, i}); };
        // The body never suspends, so the answer is ready as soon as the controller awaits it.
        ui.confirmDeletion = [this]() -> QCoro::Task<bool> {
            ++confirmations;
            co_return confirm;
        };
        // The message is recorded apart from ordinary toasts, so a test can tell which ones the
        // controller waited for. The call returns at once, without any display time.
        ui.showToastAndWait = [this](QString m) -> QCoro::Task<void> {
            waitedToasts << m;
            co_return;
        };
        ui.clearFocus = [] {};
        return ui;
    }
    // Flattens the log for comparison: a push to /setEmail becomes "push:/setEmail", and an action
    // without a location is just its kind, such as "pop".
    QStringList kinds() const {
        QStringList out;
        for (const auto& n : navigations) out << n.kind + (n.location.isEmpty() ? QString() : ":" + n.location);
        return out;
    }
};

class AccountFixture : public ::testing::Test {
protected:
    // Runs once per suite, because starting a server process for each test would be slow. State
    // that must not carry over is reset in SetUp instead.
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        // The recorder too, as in the app, so what the account calls leave in the trace is seen.
        testsupport::chainClientOnce({.log = true});
        // The tests compare toasts with English texts, so the language has to be fixed before the
        // first one.
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }
    static void TearDownTestSuite() {
        delete s_server;
        // The pointer is shared by all fixtures derived from this class, so it is cleared for the
        // next suite to start its own server.
        s_server = nullptr;
    }

    void SetUp() override {
        testsupport::freshClient(m_dir, s_server->origin());
        // Fixed values, so that checks on the device list can name this device's id and system
        // version.
        AppDevice::deviceId = QStringLiteral("account-test-device");
        AppDevice::model = QStringLiteral("Test PC");
        AppDevice::systemVersion = QStringLiteral("Test OS 11");
        UserInfoStorage::setClockForTesting({});
        ToastPresenter::install([this](const QString& m) { toasts << m; });
        s_server->reset();
    }

    void TearDown() override {
        // Pending frames and events run while the fixture still exists. The toast presenter
        // captures this, so it has to be taken out before the object goes.
        FrameScheduler::instance().flush();
        testsupport::spin(20ms);
        ToastPresenter::install({});
        UserInfoStorage::setClockForTesting({});
    }

    // Signs an account in through the backend and stores its record.
    void signIn(const QString& user = QStringLiteral("demo"), const QString& password = QStringLiteral("demo1234")) {
        // A failed ASSERT leaves this helper only. The calling test goes on, with the failure
        // recorded.
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin(user, password));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
        refreshRecord();
    }
    // Copies the server's current view of the signed-in account into local storage. It is needed
    // after a change made on the server, since controllers read the stored record.
    static void refreshRecord() {
        const ResResult info = testsupport::runTask(RequestManager::fetchSystemUserInfo());
        ASSERT_TRUE(info.isSuccess());
        testsupport::runTask(UserInfoStorage::save(info.payload()));
    }
    // A fresh account of its own, so changes do not leak into other tests.
    QString freshAccount() {
        // Process id and counter keep names apart between runs and within one: process 4321 gets
        // acct4321x1, then acct4321x2.
        static int n = 0;
        const QString name = QStringLiteral("acct%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
        const ResResult r =
            testsupport::runTask(RequestManager::usernameReg(name, QStringLiteral("secret123"), QString("")));
        // EXPECT is used because ASSERT can't appear in a function that returns a value.
        EXPECT_TRUE(r.isSuccess()) << r.msg().toStdString();
        refreshRecord();
        return name;
    }
    // The body names the account by id or username and lists the fields to overwrite under "set".
    // This changes the server alone, so call refreshRecord() afterwards if the local record should
    // follow.
    static void setIdentity(const Json& body) {
        const Json r = s_server->control("POST", "identity", body);
        ASSERT_TRUE(r.is_object() && r.value("ok", false)) << r.dump();
    }
    static std::vector<Json> received(const std::string& path) { return s_server->requests(path); }
    // Takes the first code the server lists for this address or number, and gives an empty string
    // if none was sent.
    static std::string lastCode(const std::string& to) {
        const auto codes = s_server->codes(to);
        return codes.empty() ? std::string() : codes.front()["code"].get<std::string>();
    }
    // Writes a record straight into local storage, for cases that need field values without
    // involving the server.
    static void storeRecord(const Json& record) { testsupport::runTask(UserInfoStorage::save(record)); }
    static QString origin() { return QString::fromStdString(s_server->origin()); }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QStringList toasts;
    UiLog uiLog;
};

}  // namespace accounttest
