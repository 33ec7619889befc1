/*
 * Runs sign-in screens end to end: a test opens a route, acts on the page, and then reads what
 * reached the server or what the app reported. Suite setup prepares the shared asset roots and
 * request chain, while each test gets its own server, preferences and navigator. Setup order
 * matters: the server must run before its address is used, and routes must be registered before
 * the navigator is created from them. Much of this state is global, so teardown detaches the hooks
 * that point into the fixture.
 */
#pragma once
// What the sign-in tests share: a devserver on loopback behind the app's request pipeline,
// fresh preferences, and a real navigator offscreen with the root page and the sign-in,
// registration and recovery routes. Toasts and usage events are recorded.

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/dialog_loading_overlay.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/pages/login/login_routes.h"
#include "app/root/app_hooks.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app/router/app_router.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/dialog_utils.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/event_bus.h"
#include "tressel_utils/frame_scheduler.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/ui_settle.h"
#include "tressel_utils/widgets/route_navigator.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace logintest {

using namespace std::chrono_literals;
using Json = DevServerProcess::Json;

// Derived fixtures that override SetUp must call this one first, since pages, server and navigator
// do not exist before it.
class LoginFixture : public ::testing::Test {
protected:
    // The client chain belongs to a process-wide object, so it is assembled here rather than per
    // test, where interceptors would pile up.
    static void SetUpTestSuite() {
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce({.loading = std::make_shared<DialogLoadingOverlay>(), .log = true});
        // Fixes the answer to "not Chinese" for the suite, independent of the screen language a
        // test chooses.
        StorageUtil::setSimplifiedChineseHook([] { return false; });
    }
    void SetUp() override {
        // A server of its own per test: accounts made or changed here stay here.
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        ASSERT_TRUE(m_dir.isValid());
        SPUtils::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
        testsupport::runTask(SPUtils::instance().initSP());
        // Every test starts signed out, whatever an earlier one left in the session store.
        testsupport::runTask(StorageUtil::logout());
        // The address is known only once this test's server is running, so it is set anew each
        // time.
        HttpUtils::instance().setBaseUrl(origin());
        AppDevice::deviceId = QStringLiteral("login-test-device");
        AppDevice::model = QStringLiteral("Test Model 7");
        AppDevice::systemVersion = QStringLiteral("Test OS 1");
        AppDevice::os = QStringLiteral("windows");

        // This hook and the toast presenter capture the fixture, so both must be emptied in
        // TearDown before it is destroyed.
        AppHooks::logEvent = [this](const QString& name, const QVariantMap& params) {
            events << qMakePair(name, params);
        };
        m_sub = GlobalEventBus::observeEvent<LoginEvent>(&m_context,
                                                         [this](const LoginEvent& e) { loginEvents << e.flag; });

        // Clears the previous router and route table first; the root and sign-in routes are then
        // provided before initRoute, and the navigator is fetched last because it comes from that
        // configuration.
        RouteRegisterImpl::instance().resetForTesting();
        RouteProviders::clearForTesting();
        RouteProviders::provide(std::make_shared<CommonRoute>(QStringLiteral("/"), [](QWidget*, const RouterState&) {
            auto* l = new QLabel(QStringLiteral("root"));
            l->setObjectName(QStringLiteral("rootPage"));
            return l;
        }));
        LoginRoutes::provideRoutes();
        RouteUtils::initRoute(AppRouteConfig::standard());
        m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
        // Without a transition, a pushed page is in place at once and tests need not wait for an
        // animation.
        m_nav->setTransitionDuration(0);
        m_nav->resize(900, 760);
        m_nav->show();
        // The navigator is the dialog host, which is why TearDown unsets the host before resetting
        // the router.
        DialogUtils::setHostWindow(m_nav);
        // After the overlay layer, which installs its own presenter: toasts are recorded here.
        ToastPresenter::install([this](const QString& m) { toasts << m; });
        settle();
    }

    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        settle();
        DialogUtils::setHostWindow(nullptr);
        RouteRegisterImpl::instance().resetForTesting();
        settle();
        ToastPresenter::install({});
        AppHooks::logEvent = {};
        m_sub.cancel();
        // A fresh server is started for each test, so this one ends here; the pointer is nulled
        // because it is static and outlives the fixture object.
        delete s_server;
        s_server = nullptr;
    }

    static void settle(int rounds = 3) { testsupport::settleUi(rounds); }
    // Returns false when the limit passes without the condition becoming true; it records no
    // failure itself, so callers must check the result.
    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
        return testsupport::waitForUi(pred, limit, 1);
    }

    // Empty when no route is current.
    QString topName() const { return m_nav->currentRoute() ? m_nav->currentRoute()->name() : QString(); }
    template <class W>
    W* top() const {
        // The page may be the wanted widget itself or a wrapper around it, so both are tried. The
        // result is null if neither matches or there is no page.
        QWidget* page = m_nav->pageOf(m_nav->currentRoute());
        if (auto* w = qobject_cast<W*>(page)) return w;
        return page ? page->findChild<W*>() : nullptr;
    }
    template <class W>
    W* open(const QString& location) {
        RouteUtils::push(location);
        W* w = nullptr;
        // The condition also stores the page it finds, so the wait and the lookup cannot disagree.
        // On a timeout the test is marked failed but continues with null, so callers should assert
        // on the result before using it.
        EXPECT_TRUE(waitFor([&] { return (w = top<W>()) != nullptr; })) << location.toStdString();
        return w;
    }

    // What reached the devserver on a catalogue path, decrypted.
    std::vector<Json> sent(const std::string& path) const { return s_server->requests(path); }
    std::string lastCode(const std::string& to, const std::string& kind) const {
        // Returns the first entry of the wanted kind in the order the server lists them, or an
        // empty string if there is none.
        for (const Json& c : s_server->codes(to)) {
            if (c.value("kind", "") == kind) return c.value("code", "");
        }
        return {};
    }

    // Screens by route under screenshots/screens; steps of a walk-through in a folder of their own.
    static void screenshot(QWidget* w, const QString& name, const QString& folder = QStringLiteral("screens")) {
        // Lets pending layout and painting finish so that the picture shows the final state.
        settle();
        const QString dir =
            QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/") + folder;
        QDir().mkpath(dir);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        // A fatal assertion leaves just this helper; the calling test goes on, although it is
        // marked as failed.
        ASSERT_TRUE(w->grab().save(file)) << file.toStdString();
        std::cout << "screenshot " << file.toStdString() << std::endl;
    }

    static QString origin() { return QString::fromStdString(s_server->origin()); }

    // Static so that the static origin() can reach it, although its lifetime is that of one test.
    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    QObject m_context;
    EventSubscription m_sub;
    // Belongs to the route configuration, not to the fixture, and is not valid after the router is
    // reset.
    RouteNavigator* m_nav = nullptr;
    QStringList toasts;
    QList<QPair<QString, QVariantMap>> events;
    QList<bool> loginEvents;
};

}  // namespace logintest
