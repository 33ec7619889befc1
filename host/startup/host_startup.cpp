#include "host/startup/host_startup.h"

#include "host/startup/conflict_report.h"
#include "host/startup/splash_math.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <utility>

namespace velunar {

namespace {
constexpr const char* kAppEntryFile = "app.so";

// Status numbers of the system image library, so the printed line means the same everywhere.
int imageStatus(const QString& path, const QImageReader& reader) {
    // Existence is tested first because a missing file also leaves an error in the reader, which
    // would otherwise end up as the generic 1.
    if (!QFileInfo::exists(path)) return 10;                                // file not found
    if (reader.error() == QImageReader::UnsupportedFormatError) return 13;  // unknown format
    return 1;                                                               // generic error
}
}  // namespace

QString executableFolder() {
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.symLinkTarget();
    // An unreadable link and a target of 260 characters or more both give an empty folder; 259
    // still passes.
    if (target.isEmpty() || target.size() >= 260) return {};
    return QFileInfo(target).absolutePath();
}

HostWindow::HostWindow() {
    setWindowTitle(QStringLiteral("Velunar"));
    setObjectName(QStringLiteral("TRESSEL_RUNNER_WIN32_WINDOW"));
    setAccessibleName(QStringLiteral("Velunar"));
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // An ignored close leaves the app running. The quit is queued so that this close finishes
    // before the event loop is told to end.
    if (event->isAccepted()) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The engine's view fills the client area.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

HostStartup::HostStartup(HostOptions options) : m_options(std::move(options)) {}

HostStartup::~HostStartup() {
    // The app's widgets go before the engine and the library that defines them.
    m_window.reset();
    m_channel.reset();
    m_engine.reset();
    // The wait names the caller's warm-up, which may go after this.
    tressel::setFontSetupWait({});
}

const QString& HostStartup::conflictMessage() {
    // Static, so the returned reference stays valid after the call.
    static const QString text = QStringLiteral("Velunar 已经在运行。\n请在系统托盘中打开，或完全退出后再重新启动。");
    return text;
}

QString HostStartup::appLibraryPath(const QString& hostFolder) {
    return QDir(hostFolder).filePath(QStringLiteral("data/") + QString::fromLatin1(kAppEntryFile));
}

void HostStartup::reportInstanceConflict(const QString& gate, bool showMessageBox) {
    writeInstanceConflict(QFile::encodeName(m_options.hostFolder).toStdString(), gate.toStdString(),
                          std::time(nullptr));
    if (showMessageBox && m_options.showMessageBox)
        m_options.showMessageBox(QStringLiteral("Velunar"), conflictMessage());
}

// Returns 0 when another instance is met and nullopt when the start may go on. With an empty
// runtimeFolder both gates are skipped.
std::optional<int> HostStartup::passGates() {
    if (!m_options.hostFolder.isEmpty()) QDir::setCurrent(m_options.hostFolder);
    if (m_options.prepareProcess) m_options.prepareProcess();

    if (!m_options.runtimeFolder.isEmpty()) {
        const auto link = tressel::QtDeepLinks::linkFromArguments(m_options.arguments);
        // The knock also carries a link from the arguments to the running instance. It can fail
        // while that instance is still starting, because its gate server listens only from the end
        // of createMainWindow; the lock below covers that gap.
        if (knockOnWindowGate(windowGateSocketPath(m_options.runtimeFolder), link)) {
            reportInstanceConflict(QStringLiteral("window"), false);
            return 0;
        }
        // Kept in a member so the lock outlives this call. Only HeldByAnother stops the start;
        // other results let it continue.
        m_mutex = std::make_unique<MutexGate>(mutexGateLockPath(m_options.runtimeFolder));
        if (m_mutex->acquire() == MutexGate::Result::HeldByAnother) {
            reportInstanceConflict(QStringLiteral("mutex"), true);
            m_mutex.reset();
            return 0;
        }
    }
    // Reached only after both gates, so a second instance that is turned away never runs the
    // sweep.
    if (m_options.sweepProcesses) m_options.sweepProcesses();
    return std::nullopt;
}

void HostStartup::showSplashThen(std::function<void()> next) {
    const QString path =
        QDir(m_options.hostFolder).filePath(QStringLiteral("data/tressel_assets/assets/app/launch_image.jpg"));
    std::fprintf(stdout, "Image Path: %s\n", qPrintable(QDir::toNativeSeparators(path)));
    std::fflush(stdout);
    QImageReader reader(path);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1920, 1080);
    // Decoded whole, then scaled: asked for the splash's size, the decoder took its scaled IDCT
    // path and scaled the rest again, 4.1 ms for the 600 x 900 picture against 1.4 ms. The
    // full-size picture is held only until it is scaled.
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "Failed to load splash image. Status: %d\n", imageStatus(path, reader));
        next();
        return;
    }
    const SplashSize size = splashSize(image.width(), image.height(), screenSize.height());
    if (image.size() != QSize(size.width, size.height))
        image = image.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto* splash = new QLabel;
    splash->setObjectName(QStringLiteral("SplashWindowClass"));
    splash->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setAccessibleName(QStringLiteral("Velunar"));
    splash->setPixmap(QPixmap::fromImage(std::move(image)));
    splash->setFixedSize(size.width, size.height);
    splash->move((screenSize.width() - size.width) / 2, (screenSize.height() - size.height) / 2);
    splash->show();
    m_splash = splash;
    // The UI thread starts nothing else while the splash stands; the loader's work for the app
    // library goes to a worker meanwhile (after the show, so it does not hold the splash back).
    m_appPreload.start(appLibraryPath(m_options.hostFolder));
    auto* timer = new QTimer(splash);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, splash, [splash, next = std::move(next)] {
        splash->hide();
        splash->deleteLater();
        next();
    });
    timer->start(m_options.splashMs);
}

// Needs m_engine and m_window to exist already. Each object is stored in a member before its raw
// pointer is registered, which keeps it alive for the engine.
void HostStartup::registerServices() {
    auto& s = m_engine->services();
    m_deepLinks = std::make_unique<tressel::QtDeepLinks>(m_options.arguments);
    s.registerDeepLinks(m_deepLinks.get());
    m_connectivity = tressel::makeSystemConnectivity();
    s.registerConnectivity(m_connectivity.get());
    s.registerAnalyticsCore();
    m_secureStorage = std::make_unique<tressel::KeychainSecureStorage>(
        QStringLiteral("velunar"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    s.registerSecureStorage(m_secureStorage.get());
    s.registerPermissions();
    m_screenInfo = std::make_unique<tressel::QtScreenInfo>();
    s.registerScreenInfo(m_screenInfo.get());
    m_crashReporting = std::make_unique<tressel::QtCrashReporting>();
    s.registerCrashReporting(m_crashReporting.get());
    m_tray = std::make_unique<tressel::QtSystemTray>();
    s.registerSystemTray(m_tray.get());
    m_urlLauncher = std::make_unique<tressel::QtUrlLauncher>();
    s.registerUrlLauncher(m_urlLauncher.get());
    m_windowManager = std::make_unique<tressel::QtWindowManager>(m_window.get());
    s.registerWindowManager(m_windowManager.get());
}

bool HostStartup::createMainWindow() {
    const QString dataDir = QDir(m_options.hostFolder).filePath(QStringLiteral("data"));
    m_window = std::make_unique<HostWindow>();
    // Logical pixels: Qt applies the monitor's scale factor itself.
    m_window->setGeometry(10, 10, 1280, 720);

    m_appPreload.wait();
    // Until the app's first font question the UI thread loads the engine and runs the first
    // start-up steps beside the worker.
    if (FontWarmup* fonts = m_options.fontWarmup) tressel::setFontSetupWait([fonts] { fonts->wait(); });
    m_appLibrary.setFileName(appLibraryPath(m_options.hostFolder));
    if (!m_appLibrary.load()) {
        std::fprintf(stderr, "Failed to load the app library: %s\n", qPrintable(m_appLibrary.errorString()));
        return false;
    }
    auto entry = reinterpret_cast<tressel::AppEntryFn>(m_appLibrary.resolve(tressel::kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "The app library has no entry.\n");
        return false;
    }

    m_engine = std::make_unique<tressel::Engine>(dataDir, m_options.arguments);
    tressel::EngineView* view = m_engine->view();
    registerServices();
    view->setParent(m_window.get());
    view->setGeometry(m_window->rect());
    view->setFocus();

    if (!m_options.runtimeFolder.isEmpty()) {
        m_gateServer = std::make_unique<WindowGateServer>(windowGateSocketPath(m_options.runtimeFolder));
        auto* deepLinks = m_deepLinks.get();
        QWidget* window = m_window.get();
        QObject::connect(m_gateServer.get(), &WindowGateServer::linkReceived, deepLinks, &tressel::DeepLinks::deliver);
        QObject::connect(m_gateServer.get(), &WindowGateServer::showRequested, window, [window] {
            // Restored if minimized, maximized stays maximized, hidden windows come back.
            if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->activateWindow();
        });
        m_gateServer->listen();
    }

    if (m_options.installVpnChannel) m_channel = m_options.installVpnChannel(*m_engine);
    const bool ok = entry(m_engine.get()) == 0;
    // An app that has not asked yet (its start suspended, or it draws no text) must not meet
    // the worker later: the tray and host windows use fonts too.
    tressel::awaitFontSetup();
    return ok;
}

}  // namespace velunar
