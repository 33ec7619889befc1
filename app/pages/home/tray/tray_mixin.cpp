/*
 * Runs the tray icon and the window's hide-on-close behaviour for an owning controller.
 * initSystemTray() creates the icon, connects its signals and builds the menu; a menu click then
 * comes back as a key that onMenuItem() turns into a detached coroutine or a direct window call.
 * The coroutines hold QPointers to the owner and services and test them after a wait, because
 * these may be destroyed meanwhile. The routing mode is read from storage whenever the menu is
 * built, so a mode change must be stored before setTrayMenu() runs.
 */
#include "app/pages/home/tray/tray_mixin.h"

#include "app/app_utils/app_engine.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/connection/connect_error.h"
#include "app_assets/s.h"
#include "common_utils/storage/storage_util.h"
#include "tressel_utils/detach_task.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTray, "velunar.tray")

using tressel::TrayMenuItem;

namespace {

TrayMenuItem item(const QString& key, const QString& label) {
    TrayMenuItem i;
    i.kind = TrayMenuItem::Kind::Item;
    i.key = key;
    i.label = label;
    return i;
}

TrayMenuItem separator() {
    TrayMenuItem i;
    i.kind = TrayMenuItem::Kind::Separator;
    return i;
}

TrayMenuItem checkItem(const QString& key, const QString& label, bool checked) {
    TrayMenuItem i;
    i.kind = TrayMenuItem::Kind::CheckItem;
    i.key = key;
    i.label = label;
    i.checked = checked;
    return i;
}

}  // namespace

TrayMixin::TrayMixin(NotifyMixin* owner, ConnectionService& connection, tressel::SystemTray* tray,
                     tressel::WindowManager* window)
    : m_owner(owner), m_connection(&connection), m_tray(tray), m_window(window) {}

TrayMixin::~TrayMixin() {
    // The handlers capture a raw this, while their Qt context is the owner. They are disconnected
    // here so that no signal can reach a mixin that is already destroyed.
    for (const auto& c : m_trayConnections) {
        QObject::disconnect(c);
    }
    removeWindowListener();
}

tressel::SystemTray* TrayMixin::tray() const {
    // The engine's service is cached through a QPointer. If that service is destroyed the pointer
    // reads null, and the next call looks it up again; the result can still be null, so callers
    // check it.
    if (!m_tray) {
        if (auto* services = AppEngine::services()) {
            m_tray = services->systemTray();
        }
    }
    return m_tray;
}

tressel::WindowManager* TrayMixin::windowManager() const {
    if (!m_window) {
        if (auto* services = AppEngine::services()) {
            m_window = services->windowManager();
        }
    }
    return m_window;
}

std::vector<TrayMenuItem> TrayMixin::menuItems(bool smartMode) {
    const S s = S::current();
    TrayMenuItem mode;
    mode.kind = TrayMenuItem::Kind::SubMenu;
    mode.label = s.text(QStringLiteral("agent_model"));
    // Both marks derive from the one flag, so exactly one of the two modes is checked. The keys,
    // not the translated labels, identify the items when a click is reported.
    mode.children = {checkItem(kSmartItem, s.text(QStringLiteral("smart_mode")), smartMode),
                     checkItem(kGlobalItem, s.text(QStringLiteral("global_mode")), !smartMode)};
    return {item(kConnectItem, s.text(QStringLiteral("connect"))),
            item(kDisconnectItem, s.text(QStringLiteral("disconnect"))), separator(),
            item(kOpenItem, s.text(QStringLiteral("open_velunar"))), separator(), mode, separator(),
            // Fixed in every language.
            item(kExitItem, QStringLiteral("退出"))};
}

QCoro::Task<void> TrayMixin::initWindow() {
    if (auto* window = windowManager()) {
        window->setPreventClose(true);
    }
    co_return;
}

QCoro::Task<void> TrayMixin::initSystemTray() {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return;
    }
    // A repeated call only refreshes the menu. This also keeps the signals below from being
    // connected twice, which would run each click's action twice.
    if (m_trayCreated || m_trayFailed) {
        // Set up once; a tray that failed stays away for the run.
        co_await setTrayMenu();
        co_return;
    }
    tressel::SystemTray* systemTray = tray();
    QString error;
    const QString key = QString::fromLatin1(iconPath);
    // Without an engine the asset key itself serves as the icon path.
    const QString path = AppEngine::engine() ? AppEngine::engine()->assetPath(key) : key;
    if (!systemTray) {
        error = QStringLiteral("no system tray service");
    } else if (systemTray->create(path, &error)) {
        m_trayCreated = true;
    }
    // A missing service and a failed create() both end up here, each with its reason in error.
    // Nothing has been connected yet, so the early return leaves nothing to undo.
    if (!m_trayCreated) {
        m_trayFailed = true;
        // Once, and the app runs on without icon and menu.
        qCWarning(lcTray).noquote() << QStringLiteral("tray unavailable: ") + error;
        ErrorReporter::instance().captureException(
            QStringLiteral("TrayInitError"), error, {{QStringLiteral("source"), QStringLiteral("tray_init")}},
            QJsonObject{{QStringLiteral("iconPath"), key}}, ReportLevel::Warning);
        co_return;
    }
    // With the owner as context, Qt drops these connections when the owner is destroyed; the
    // stored handles let the destructor drop them too.
    NotifyMixin* context = self.data();
    m_trayConnections.push_back(
        QObject::connect(systemTray, &tressel::SystemTray::leftClicked, context, [this] { showWindow(); }));
    m_trayConnections.push_back(QObject::connect(systemTray, &tressel::SystemTray::rightClicked, context, [this] {
        if (auto* t = tray()) {
            t->popUpMenu();
        }
    }));
    m_trayConnections.push_back(QObject::connect(systemTray, &tressel::SystemTray::menuItemClicked, context,
                                                 [this](const QString& key, const QString&) { onMenuItem(key); }));
    if (m_connection) {
        // Failures are toasted in the window; while it is hidden the icon says so as well.
        m_trayConnections.push_back(QObject::connect(
            m_connection, &ConnectionService::errorShown, context, [this](const QString& code) {
                // A stop that failed answers the user's own disconnect, with the window's toast.
                if (code == ConnectError::kStopFailed) return;
                notifyIfHidden(S::current().tray_connect_failed(code));
            }));
        m_trayConnections.push_back(QObject::connect(
            m_connection, &ConnectionService::connectionLost, context, [this](const QString& code) {
                // An empty code selects the wording without a code, so the message never shows a
                // blank in its place.
                notifyIfHidden(code.isEmpty() ? S::current().tray_connection_lost_plain()
                                              : S::current().tray_connection_lost(code));
            }));
    }
    co_await setTrayMenu();
}

void TrayMixin::notifyIfHidden(const QString& text) {
    tressel::WindowManager* window = windowManager();
    // With no window service the message is still shown, since nothing says that a window is
    // visible.
    if (!m_trayCreated || !tray() || (window && window->isVisible())) return;
    tray()->showMessage(S::current().tray_title(), text);
}

QCoro::Task<void> TrayMixin::setTrayMenu() {
    // Does nothing until the icon exists, so toggleMode() can call it even when the tray failed.
    if (m_trayCreated) {
        if (auto* t = tray()) {
            t->setMenu(menuItems(StorageUtil::smartMode()));
        }
    }
    co_return;
}

void TrayMixin::showWindow() {
    auto* window = windowManager();
    if (!window) {
        return;
    }
    // A minimised window is restored before it is shown and focused, so that focus goes to a
    // window that is really on screen.
    if (window->isMinimized()) {
        window->restore();
    }
    window->show();
    window->focus();
}

void TrayMixin::onMenuItem(const QString& key) {
    // Menu actions run on their own; a later click does not wait for an earlier one.
    if (key == kConnectItem) {
        detachTask(connectVpn(), "tray connect");
    } else if (key == kDisconnectItem) {
        if (m_connection) {
            detachTask(m_connection->stopVpn(), "tray disconnect");
        }
    } else if (key == kOpenItem) {
        showWindow();
    } else if (key == kSmartItem || key == kGlobalItem) {
        // Both keys lead to the same flip: the stored mode decides the result, not the item that
        // was clicked. Keys that match no branch are ignored.
        detachTask(toggleMode(), "tray mode");
    } else if (key == kExitItem) {
        detachTask(exitApp(), "tray exit");
    }
}

QCoro::Task<void> TrayMixin::connectVpn() {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return;
    }
    std::optional<Node> node;
    try {
        node = co_await AppStorage::instance().getLatestUsedNode();
    } catch (const std::exception& e) {
        // A storage error ends the attempt with a log entry only; the exception does not leave the
        // coroutine.
        qCWarning(lcTray).noquote() << QStringLiteral("tray connect: no node: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // The owner is tested first, because m_connection is read through this, which may be gone
    // after the wait.
    if (!self || !node || !m_connection) {
        co_return;
    }
    // From here on only locals are used, so the lines after the next wait stay valid even if the
    // mixin is destroyed while connecting.
    QPointer<ConnectionService> connection(m_connection);
    const ConnectionService::Outcome outcome = co_await connection->connect(*node);
    // Unlike the connect button, the tray says when the name did not resolve.
    if (outcome == ConnectionService::Outcome::Unresolved && connection) {
        // A node without an address is reported as "domain=null".
        connection->_showError(ConnectError::kDomainUnresolved,
                               QStringLiteral("domain=") + node->nodeIp.value_or(QStringLiteral("null")));
    }
}

QCoro::Task<void> TrayMixin::toggleMode() {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return;
    }
    // The clicked item's own mark flips by itself; the rebuilt menu shows the new mode.
    StorageUtil::setSmartMode(!StorageUtil::smartMode());
    // The new mode is already stored at this point, so the rebuilt menu puts the mark on the new
    // mode.
    co_await setTrayMenu();
    if (!self) {
        co_return;
    }
    // The running tunnel keeps the mode it started with, so it goes.
    if (m_connection) {
        co_await m_connection->stopVpn();
    }
}

QCoro::Task<void> TrayMixin::exitApp() {
    QPointer<NotifyMixin> self(m_owner);
    QPointer<tressel::WindowManager> window(windowManager());
    // The prevent-close flag doubles as a guard: once an exit has cleared it, a further exit
    // request returns here. It also means that initWindow() must have run for the exit item to
    // work.
    if (!self || !window || !window->isPreventClose()) {
        co_return;
    }
    if (m_connection) {
        // The tunnel is stopped before the window closes and the process ends. The window may
        // vanish during this wait, hence the new check below.
        co_await m_connection->stopVpn();
    }
    if (!window) {
        QCoreApplication::exit(0);
        co_return;
    }
    // Cleared before close(), which would otherwise be held back by the flag and leave the window
    // to be hidden by onWindowClose().
    window->setPreventClose(false);
    window->close();
    // A window that would not close is destroyed instead.
    if (window && window->isVisible()) {
        window->destroy();
    }
    QCoreApplication::exit(0);
}

void TrayMixin::addWindowListener() {
    auto* window = windowManager();
    // A non-empty list means the listener is already attached, so a second call adds no duplicate
    // handlers.
    if (!window || !m_owner || !m_windowConnections.empty()) {
        return;
    }
    m_windowConnections.push_back(
        QObject::connect(window, &tressel::WindowManager::closeRequested, m_owner.data(), [this] { onWindowClose(); }));
    m_windowConnections.push_back(
        QObject::connect(window, &tressel::WindowManager::focusGained, m_owner.data(), [this] { onWindowFocus(); }));
}

void TrayMixin::removeWindowListener() {
    for (const auto& c : m_windowConnections) {
        QObject::disconnect(c);
    }
    // Emptying the list is what allows addWindowListener() to attach again later.
    m_windowConnections.clear();
}

void TrayMixin::onWindowClose() {
    // The app and its tunnel keep running; the tray brings the window back.
    if (auto* window = windowManager()) {
        window->hide();
    }
}

void TrayMixin::onWindowFocus() {
    if (auto* window = windowManager()) {
        window->undock();
    }
}
