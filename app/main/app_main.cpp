/*
 * Connects the engine's services to the app's shared objects and hooks, then describes start-up as
 * a set of closures that AppStartup runs in its own fixed order. The synchronous part is
 * AppMain::start; the steps run later, partly after it has returned. For that reason the steps
 * hold the view and services as QPointer, so an object destroyed in the meantime reads as null
 * instead of dangling. The first frame is held by an early step and let go by a late one, with the
 * root view mounted in between.
 */
#include "app/main/app_main.h"

#include "app/app_utils/app_engine.h"
#include "app/app_utils/diagnostics/trace_buffer.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/main/app_config.h"
#include "app/main/app_startup.h"
#include "app/main/firebase_init.h"
#include "app/main/pending_native_reports.h"
#include "app/main/service_hooks.h"
#include "app/main/utils_init.h"
#include "app/main/window_config.h"
#include "app/pages/home/widgets/title_bar.h"
#include "app/pages/index/navigation_rail.h"
#include "app/root/app_hooks.h"
#include "app/root/app_services.h"
#include "app/root/my_app.h"
#include "app/router/app_router.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app_assets/app_assets.h"
#include "app_assets/locale_utils.h"
#include "app_assets/preferences_access.h"
#include "app_assets/theme_utils.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "engine/engine.h"
#include "tressel_utils/first_frame.h"
#include "tressel_utils/network_status_manager.h"
#include "velunar_build_settings.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace {
// A function-local static, built on first use. Being a QPointer, it falls back to null by itself
// when the start-up object is destroyed along with its parent view.
QPointer<AppStartup>& runningStartup() {
    static QPointer<AppStartup> s;
    return s;
}

// Breadcrumbs of window size changes for error reports.
class WindowBreadcrumbs final : public QObject {
public:
    using QObject::QObject;

protected:
    // Only observes: the base implementation returns false, so the window still receives the
    // resize event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            Breadcrumb b;
            b.category = QStringLiteral("device.event");
            b.message = QStringLiteral("window resized");
            b.data = QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
            ErrorReporter::instance().addBreadcrumb(b);
        }
        return QObject::eventFilter(watched, event);
    }
};

void wirePreferences() {
    // Language and theme keys live in the preferences like every other choice.
    PreferencesAccess::set(
        [](const QString& key) -> std::optional<QString> {
            // A key that was never stored gives nullopt, which keeps it distinct from a stored
            // empty text.
            if (!SPUtils::instance().containsKey(key)) return std::nullopt;
            return SPUtils::instance().getString(key);
        },
        [](const QString& key, const QString& value) { SPUtils::instance().putString(key, value); });
    // Passed as a function so the language is looked up at each call; at this point loadLang has
    // not run yet.
    StorageUtil::setSimplifiedChineseHook([] { return LocaleUtils::instance().isChinese(); });
}

// Requires a non-null engine, which start() has checked. Building the steps runs none of them;
// they only capture what they need.
StartupSteps productionSteps(tressel::Engine* engine) {
    tressel::ServiceRegistry& services = engine->services();
    QPointer<tressel::EngineView> view(engine->view());
    QPointer<tressel::WindowManager> windowManager(services.windowManager());
    QPointer<tressel::SecureStorage> secureStorage(services.secureStorage());
    QPointer<tressel::DeepLinks> deepLinks(services.deepLinks());

    StartupSteps s;
    // Nothing is drawn until the root is mounted; the window may already be showing.
    s.holdFirstFrame = [view] {
        FirstFrame::instance().hold();
        if (view) view->setUpdatesEnabled(false);
    };
    s.firebase = [] { return FirebaseInit::initializeApp(); };
    s.windowConfig = [windowManager]() -> QCoro::Task<void> {
        co_await WindowConfig::ensureInitialized(windowManager.data());
    };
    s.utilsInit = [] { return UtilsInit::allReady(); };
    s.appStorage = []() -> QCoro::Task<void> {
        // The hook is looked up when the step runs, so installServiceHooks() must have filled it
        // by then. The test matters because calling an empty std::function throws.
        if (AppHooks::appStorageInit) co_await AppHooks::appStorageInit();
    };
    s.appDevice = [secureStorage] { return AppDevice::ensureInitialized(secureStorage.data()); };
    s.appConfig = [windowManager, deepLinks] {
        AppConfig::ensureInitialized(windowManager ? windowManager->window() : nullptr, deepLinks.data());
    };
    s.checkDomain = [] {
        if (AppHooks::checkDomain) AppHooks::checkDomain();
    };
    s.initRoute = [] { RouteUtils::initRoute(AppRouteConfig::standard()); };
    s.loadLang = [] { LocaleUtils::instance().loadLang(); };
    s.loadTheme = [] { ThemeUtils::instance().loadTheme(); };
    s.startReporter = [windowManager](std::function<void()> appRunner) {
        ReporterSettings settings;
        settings.endpoint = QString::fromUtf8(velunar::settings::kReportingEndpoint);
        settings.release = QStringLiteral("velunar@") + QString::fromUtf8(velunar::settings::kAppVersion);
        // The root navigator exists from here on; the feedback form finds screens through it.
        // Its first page waits for the root view, which applies the language and theme.
        if (AppRouter* router = RouteRegisterImpl::instance().routeConfig())
            settings.navigatorKey = router->navigatorKeyTarget();
        // Set before start() is handed the app runner, so pictures loaded while the root is being
        // mounted already leave breadcrumbs.
        AppAssets::setLoadObserver([](const QString& key, bool found) {
            Breadcrumb b;
            b.category = QStringLiteral("asset");
            b.message = found ? QStringLiteral("asset loaded") : QStringLiteral("asset missing");
            b.level = found ? ReportLevel::Info : ReportLevel::Warning;
            b.data = QJsonObject{{QStringLiteral("key"), key}};
            ErrorReporter::instance().addBreadcrumb(b);
        });
        // The filter is a child of the window manager and is destroyed with it; Qt then drops it
        // from the window's filter list.
        if (windowManager && windowManager->window())
            windowManager->window()->installEventFilter(new WindowBreadcrumbs(windowManager));
        ErrorReporter::instance().start(settings, appRunner);
    };
    s.runApp = [view] {
        if (!view) return;
        view->setRoot(new MyApp);
    };
    s.releaseFirstFrame = [view] {
        // Pictures drawn ahead for a first screen that did not come are not kept.
        FirstFrame::instance().whenShown(nullptr, [] { AppAssets::dropPrefetched(); });
        // With the view gone there is nothing to repaint, yet the hold taken in holdFirstFrame
        // still has to be matched by a release.
        if (!view) {
            FirstFrame::instance().release(nullptr);
            return;
        }
        // Must precede update(), which Qt ignores while updates are disabled.
        view->setUpdatesEnabled(true);
        view->update();
        if (view->root()) view->root()->setFocus();
        FirstFrame::instance().release(view);
    };
    s.flushPendingReports = [] { return PendingNativeReports::flush(); };
    return s;
}
}  // namespace

// A null engine returns 1 before anything is touched. The hooks and preference access are
// installed before run(), because the steps call through them.
int AppMain::start(tressel::Engine* engine) {
    if (!engine) return 1;
    // Recent trace lines for the diagnostics bundle, from the first one on.
    TraceBuffer::install();
    AppEngine::attach(engine);
    tressel::ServiceRegistry& services = engine->services();
    AppAssets::setRoot(engine->assetPath(QString()));
    // A signed-in start shows the shell's home tab first: its rail and title bar pictures are
    // drawn on a worker while start-up goes on.
    const qreal dpr = engine->view()->devicePixelRatioF();
    AppAssets::prefetch(NavigationRail::pictures(dpr) + HomeTitleBar::pictures(dpr));
    SPUtils::instance().setSecureStorage(services.secureStorage());
    NetworkStatusManager::setDefaultConnectivity(services.connectivity());
    wirePreferences();
    installServiceHooks();
    // The services live as long as the engine's view, which outlasts every page.
    registerPages(AppServices::create(engine->view()));

    auto* startup = new AppStartup(productionSteps(engine), engine->view());
    // Stored before run(): a QCoro task starts at once, so the first steps execute inside that
    // call and startup() is already valid for them. The returned task is dropped, and the
    // coroutine carries on without it.
    runningStartup() = startup;
    startup->run();
    return 0;
}

AppStartup* AppMain::startup() {
    return runningStartup();
}

// C linkage keeps the exported name unmangled, so the entry can be found by this exact name.
extern "C" Q_DECL_EXPORT int tressel_app_main(tressel::Engine* engine) {
    return AppMain::start(engine);
}
