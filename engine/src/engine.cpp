#include "engine/engine.h"

#include <QDir>
#include <QVBoxLayout>

#include <utility>

namespace tressel {

namespace {
std::function<void()>& fontSetupWait() {
    static std::function<void()> wait;
    return wait;
}
}  // namespace

void setFontSetupWait(std::function<void()> wait) {
    fontSetupWait() = std::move(wait);
}

void awaitFontSetup() {
    // Taken out first: the wait may be long, and nothing it calls should run it again.
    if (auto wait = std::exchange(fontSetupWait(), {})) wait();
}

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
}

// The view takes over the root: a replaced one is deleted here, through the event loop, so the old
// root's own handler may call this. Null just empties the view.
void EngineView::setRoot(QWidget* root) {
    if (m_root == root) return;
    if (m_root) {
        layout()->removeWidget(m_root);
        m_root->deleteLater();
    }
    m_root = root;
    if (m_root) {
        m_root->setParent(this);
        layout()->addWidget(m_root);
        setFocusProxy(m_root);
    }
}

void ServiceRegistry::registerDeepLinks(DeepLinks* s) {
    m_deepLinks = s;
    m_order << QStringLiteral("deep_links");
}
void ServiceRegistry::registerConnectivity(Connectivity* s) {
    m_connectivity = s;
    m_order << QStringLiteral("connectivity");
}
void ServiceRegistry::registerAnalyticsCore() {
    m_order << QStringLiteral("analytics_core");
}
void ServiceRegistry::registerSecureStorage(SecureStorage* s) {
    m_secureStorage = s;
    m_order << QStringLiteral("secure_storage");
}
void ServiceRegistry::registerPermissions() {
    m_order << QStringLiteral("permissions");
}
void ServiceRegistry::registerScreenInfo(ScreenInfo* s) {
    m_screenInfo = s;
    m_order << QStringLiteral("screen_info");
}
void ServiceRegistry::registerCrashReporting(CrashReporting* s) {
    m_crashReporting = s;
    m_order << QStringLiteral("crash_reporting");
}
void ServiceRegistry::registerSystemTray(SystemTray* s) {
    m_systemTray = s;
    m_order << QStringLiteral("system_tray");
}
void ServiceRegistry::registerUrlLauncher(UrlLauncher* s) {
    m_urlLauncher = s;
    m_order << QStringLiteral("url_launcher");
}
void ServiceRegistry::registerWindowManager(WindowManager* s) {
    m_windowManager = s;
    m_order << QStringLiteral("window_manager");
}

Engine::Engine(QString projectDir, QStringList arguments)
    : m_projectDir(std::move(projectDir)), m_arguments(std::move(arguments)) {
    auto [host, app] = BinaryMessenger::createPair();
    m_host = std::move(host);
    m_app = std::move(app);
}

Engine::~Engine() {
    // A view placed inside another widget is deleted by that parent, so only a parentless one is
    // deleted here.
    if (m_view && !m_view->parent()) delete m_view;
}

EngineView* Engine::view() {
    if (!m_view) m_view = new EngineView;
    return m_view;
}

// Joins paths without checking that the file exists: key img/a.png under /opt/app gives
// /opt/app/tressel_assets/img/a.png.
QString Engine::assetPath(const QString& key) const {
    return QDir(m_projectDir).filePath(QStringLiteral("tressel_assets/") + key);
}

}  // namespace tressel
