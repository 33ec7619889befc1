#pragma once
// Platform services the host hands the app through the engine. Each is an interface the
// app codes against; engine/ has a Qt implementation of each, and tests may supply their own.

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

class QWidget;

namespace tressel {

class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QWidget* window() const = 0;
    virtual void setTitleBarVisible(bool visible) = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void setSize(QSize logical) = 0;
    virtual void setMinimumSize(QSize logical) = 0;
    // Centre on the screen under the pointer, else the primary screen.
    virtual void center() = 0;
    virtual void setBackgroundTransparent() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual void setPreventClose(bool on) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void undock() = 0;
    virtual void close() = 0;
    virtual void destroy() = 0;
Q_SIGNALS:
    // Emitted instead of closing while the prevent-close flag is set.
    void closeRequested();
    void focusGained();
};

struct TrayMenuItem {
    enum class Kind { Item, Separator, SubMenu, CheckItem };
    Kind kind = Kind::Item;
    QString key;  // the item's internal name, reported on click
    QString label;
    bool checked = false;
    std::vector<TrayMenuItem> children;  // SubMenu only
};

class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False (with a reason) when no tray host runs or the icon cannot be loaded.
    virtual bool create(const QString& iconPath, QString* error) = 0;
    virtual void setMenu(const std::vector<TrayMenuItem>& items) = 0;
    virtual void popUpMenu() = 0;
    virtual void destroy() = 0;
    // A desktop notification from the icon (a balloon on Windows); nothing without an icon.
    virtual void showMessage(const QString& title, const QString& text) {
        Q_UNUSED(title);
        Q_UNUSED(text);
    }
Q_SIGNALS:
    void leftClicked();
    void rightClicked();
    void menuItemClicked(const QString& key, const QString& label);
};

class DeepLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A link given on this process's command line, if any.
    virtual std::optional<QString> initialLink() const = 0;
    // Hand a link to this instance's listeners (from a second instance, say).
    virtual void deliver(const QString& link) = 0;
Q_SIGNALS:
    void linkReceived(const QString& link);
};

class UrlLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool openUrl(const QUrl& url) = 0;
};

// Keys and values are text; failures are values, never exceptions.
class SecureStorage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

enum class ConnectivityKind { Bluetooth, Wifi, Ethernet, Mobile, None, Vpn, Other };

class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::vector<ConnectivityKind> current() const = 0;
Q_SIGNALS:
    void changed(const std::vector<ConnectivityKind>& kinds);
};

class ScreenInfo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QSize primaryScreenSize() const = 0;
    virtual QRect screenGeometryAtCursor() const = 0;
    virtual qreal devicePixelRatio() const = 0;
};

// Native crash capture; the app's own error reporting sits on top of it.
class CrashReporting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setEnabled(bool on) = 0;
};

// The host registers services in its fixed order; the registry remembers the order.
class ServiceRegistry final {
public:
    void registerDeepLinks(DeepLinks* s);
    void registerConnectivity(Connectivity* s);
    void registerAnalyticsCore();
    void registerSecureStorage(SecureStorage* s);
    void registerPermissions();
    void registerScreenInfo(ScreenInfo* s);
    void registerCrashReporting(CrashReporting* s);
    void registerSystemTray(SystemTray* s);
    void registerUrlLauncher(UrlLauncher* s);
    void registerWindowManager(WindowManager* s);

    DeepLinks* deepLinks() const { return m_deepLinks; }
    Connectivity* connectivity() const { return m_connectivity; }
    SecureStorage* secureStorage() const { return m_secureStorage; }
    ScreenInfo* screenInfo() const { return m_screenInfo; }
    CrashReporting* crashReporting() const { return m_crashReporting; }
    SystemTray* systemTray() const { return m_systemTray; }
    UrlLauncher* urlLauncher() const { return m_urlLauncher; }
    WindowManager* windowManager() const { return m_windowManager; }

    const QStringList& registrationOrder() const { return m_order; }

private:
    QStringList m_order;
    DeepLinks* m_deepLinks = nullptr;
    Connectivity* m_connectivity = nullptr;
    SecureStorage* m_secureStorage = nullptr;
    ScreenInfo* m_screenInfo = nullptr;
    CrashReporting* m_crashReporting = nullptr;
    SystemTray* m_systemTray = nullptr;
    UrlLauncher* m_urlLauncher = nullptr;
    WindowManager* m_windowManager = nullptr;
};

}  // namespace tressel
