#pragma once
// The app's life in the notification area: the tray icon with its menu (connect, disconnect,
// open, routing mode, exit), the window's prevent-close flag and the window listener (close
// hides, focus undocks). Belongs to the home controller and acts on the app's connection:
//   class HomeController final : public BaseController, public ConnectMixin, public TrayMixin {
//       HomeController(ConnectionService* c) : ConnectMixin(this, c), TrayMixin(this, connection()) {}
//   };
// Without explicit services it uses the engine's (AppEngine::services()).

#include "app/app_utils/connection/connection_service.h"
#include "tressel_utils/base_controller.h"
#include "engine/services.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <vector>

class TrayMixin {
public:
    static constexpr const char* iconPath = "assets/app/tray_icon.ico";

    // Item names of the menu; the exit item has none in the menu's own terms, "exit" here.
    static inline const QString kConnectItem = QStringLiteral("connect");
    static inline const QString kDisconnectItem = QStringLiteral("disconnect");
    static inline const QString kOpenItem = QStringLiteral("openVelunar");
    static inline const QString kSmartItem = QStringLiteral("smart");
    static inline const QString kGlobalItem = QStringLiteral("global");
    static inline const QString kExitItem = QStringLiteral("exit");

    TrayMixin(NotifyMixin* owner, ConnectionService& connection, tressel::SystemTray* tray = nullptr,
              tressel::WindowManager* window = nullptr);
    virtual ~TrayMixin();
    TrayMixin(const TrayMixin&) = delete;
    TrayMixin& operator=(const TrayMixin&) = delete;

    // Sets the window's prevent-close flag, so its close button only hides it.
    QCoro::Task<void> initWindow();
    // Creates the icon, wires its clicks, then setTrayMenu(). Without a tray host the
    // failure is reported once and the app runs on without icon and menu.
    QCoro::Task<void> initSystemTray();
    // The menu of the current routing mode, replacing any earlier one.
    QCoro::Task<void> setTrayMenu();
    // Connects the last-used node, if there is one; it becomes the current node, and its use
    // date is stored.
    QCoro::Task<void> connectVpn();
    // Flips the routing mode, rebuilds the menu, drops the tunnel.
    QCoro::Task<void> toggleMode();
    // Stops the tunnel and ends the process with 0 (falls back to destroying the window).
    QCoro::Task<void> exitApp();

    // The menu the tray shows for a routing mode.
    static std::vector<tressel::TrayMenuItem> menuItems(bool smartMode);

    // Window listener: close requested hides the window, focus undocks it.
    void addWindowListener();
    void removeWindowListener();
    void onWindowClose();
    void onWindowFocus();

    bool trayCreated() const { return m_trayCreated; }
    // The services given, else the engine's (looked up when first needed).
    tressel::SystemTray* tray() const;
    tressel::WindowManager* windowManager() const;

private:
    void onMenuItem(const QString& key);
    // A message from the tray icon, only while the main window is hidden.
    void notifyIfHidden(const QString& text);
    // Restores a minimised window, shows and focuses it.
    void showWindow();

    QPointer<NotifyMixin> m_owner;
    QPointer<ConnectionService> m_connection;
    mutable QPointer<tressel::SystemTray> m_tray;
    mutable QPointer<tressel::WindowManager> m_window;
    bool m_trayCreated = false;
    bool m_trayFailed = false;
    std::vector<QMetaObject::Connection> m_trayConnections;
    std::vector<QMetaObject::Connection> m_windowConnections;
};
