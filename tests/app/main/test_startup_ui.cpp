// The whole app through its real entry, on an engine made here the way the host makes
// it: the start-up order, the window, the deep link of the command line, the forwarded
// host report, every route, and screenshots of the shell in English and Chinese.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/main/app_main.h"
#include "app/main/app_startup.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_view.h"
#include "app/pages/index/index_page.h"
#include "app/pages/index/navigation_rail.h"
#include "app/pages/index/index_tabs.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/device_utils.h"
#include "engine/engine.h"
#include "engine/qt_services.h"
#include "tressel_utils/widgets/route_navigator.h"
#include "tests/support/prefs_temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class MemorySecureStorage final : public tressel::SecureStorage {
public:
    QHash<QString, QString> values;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override { co_return values.remove(key) > 0; }
};

bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString screenshotDir() {
    const QString dir = qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

TEST(AppStart, RealEntryBringsUpTheShell) {
    testsupport::PrefsTempDir temp;
    ASSERT_TRUE(temp.isValid());
    SPUtils::instance().setFilePath(temp.filePath(QStringLiteral("preferences.json")));
    DeviceSources sources;
    sources.machineIdPath = temp.filePath(QStringLiteral("machine-id"));
    sources.osReleasePath = temp.filePath(QStringLiteral("os-release"));
    sources.computerName = QStringLiteral("test box");
    writeFile(sources.machineIdPath, "{0123-4567}\n");
    writeFile(sources.osReleasePath, "PRETTY_NAME=\"Test OS 1\"\n");
    DeviceUtils::setSourcesForTesting(sources);
    LocaleUtils::instance().setSystemLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));

    auto sink = std::make_shared<MemoryReportSink>();
    ErrorReporter::instance().setSink(sink);
    const QString pending = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sentry_pending.log"));
    writeFile(pending,
              "{\"code\":\"E_SINGLE_INSTANCE\",\"message\":\"single-instance conflict\",\"gate\":\"window\"}\r\n");

    // The host's side: a window with the engine's view in it, and the services.
    QWidget window;
    window.resize(1280, 720);
    const QStringList args{QStringLiteral("velunar"), QStringLiteral("velunar://open?gid=g7&bd_vid=b9")};
    tressel::Engine engine(qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/out/data"), args);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(engine.view());
    tressel::QtDeepLinks deepLinks(args);
    MemorySecureStorage secure;
    tressel::QtWindowManager windowManager(&window);
    engine.services().registerDeepLinks(&deepLinks);
    engine.services().registerSecureStorage(&secure);
    engine.services().registerWindowManager(&windowManager);

    ASSERT_EQ(tressel_app_main(&engine), 0);
    AppStartup* startup = AppMain::startup();
    ASSERT_NE(startup, nullptr);
    ASSERT_TRUE(waitUntil([&] { return startup->finished() && !QFile::exists(pending) && window.isVisible(); }));

    // Order of the steps.
    EXPECT_EQ(startup->trace(), AppStartup::expectedTrace());

    // Window options.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_EQ(window.minimumSize(), QSize(600, 600));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

    // URL scheme written into the (test-mode) applications folder.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    EXPECT_TRUE(QFile::exists(QDir(apps).filePath(QStringLiteral("velunar-url-handler.desktop"))))
        << apps.toStdString();

    // Device identity and the stored id.
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("0123-4567"));
    EXPECT_EQ(secure.values.value(QStringLiteral("kDeviceId")), QStringLiteral("0123-4567"));
    EXPECT_EQ(AppDevice::model, QStringLiteral("test%20box"));

    // The command line's link: tracking values only (it carries no token).
    EXPECT_TRUE(waitUntil([] { return StorageUtil::gid() == QStringLiteral("g7"); }));
    EXPECT_EQ(StorageUtil::bdVid(), QStringLiteral("b9"));
    EXPECT_FALSE(StorageUtil::isLogin());

    // The host's pending report went out once (the home page may add its own, such as the
    // missing tray of this bare set-up).
    QStringList reported;
    for (const auto& e : sink->events) reported << e.message;
    EXPECT_EQ(reported.count(QStringLiteral("native: single-instance conflict")), 1)
        << reported.join(" | ").toStdString();

    // The request chain of the real app, in its order.
    const auto chain = HttpUtils::instance().interceptors();
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_NE(dynamic_cast<const RetryInterceptor*>(chain[0]), nullptr);
    EXPECT_NE(dynamic_cast<const AuthInterceptor*>(chain[1]), nullptr);
    EXPECT_NE(dynamic_cast<const SignInterceptor*>(chain[2]), nullptr);
    EXPECT_NE(dynamic_cast<const LoadingInterceptor*>(chain[3]), nullptr);
    EXPECT_NE(dynamic_cast<const LogInterceptor*>(chain[4]), nullptr);

    // Every screen of the rewards and messages is a page of its own, none a placeholder.
    for (const char* path : {"/dailyCheckIn", "/superLotto", "/message", "/messageDetail"}) {
        EXPECT_NE(RouteProviders::provided(QString::fromLatin1(path)), nullptr) << path;
    }
    for (int tab : {int(IndexTabs::kRecommendations), int(IndexTabs::kNotifications)}) {
        std::unique_ptr<QWidget> page(IndexTabs::page(tab)(tab));
        EXPECT_FALSE(page->objectName().startsWith(QStringLiteral("tabPlaceholder_"))) << tab;
    }

    // The shell's opening tab, the home screen, has started (and with it its refresh).
    auto* home = engine.view()->findChild<HomeView*>();
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(waitUntil([&] { return home->controller()->lifecycleState() == LifecycleState::onPageResume; }));

    // The shell in the system language (English here).
    auto* shell = engine.view()->findChild<IndexPage*>();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->rail()->button(0)->text(), QStringLiteral("Home"));
    EXPECT_TRUE(shell->isVisible());

    QApplication::processEvents();
    const QString en = QDir(screenshotDir()).filePath(QStringLiteral("shell_en.png"));
    ASSERT_TRUE(window.grab().save(en));

    ContextAssetExtension::saveLang(shell, LangType::zhCN);
    QApplication::processEvents();
    EXPECT_EQ(shell->rail()->button(0)->text(), QStringLiteral("首页"));
    const QString zh = QDir(screenshotDir()).filePath(QStringLiteral("shell_zh_CN.png"));
    ASSERT_TRUE(window.grab().save(zh));

    // A second tab, and a pushed page over the shell.
    shell->selectTab(4);
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(QDir(screenshotDir()).filePath(QStringLiteral("shell_zh_CN_tab4.png"))));
    RouteUtils::push(QStringLiteral("/setEmail"));
    RouteNavigator* nav = RouteRegisterImpl::instance().navigatorKey().currentState();
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(waitUntil([&] { return nav->currentRoute()->name() == QStringLiteral("StateRoute_setEmail"); }));
    waitUntil([] { return false; }, 400);  // let the page's transition end
    ASSERT_TRUE(window.grab().save(QDir(screenshotDir()).filePath(QStringLiteral("route_setEmail_zh_CN.png"))));
    RouteUtils::pop();
    waitUntil([] { return false; }, 400);

    std::printf("screenshots: %s\n", qPrintable(screenshotDir()));
    ContextAssetExtension::saveLang(shell, LangType::en);
}

}  // namespace
