#pragma once
// Qt implementations of the platform services.

#include "engine/services.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSystemTrayIcon;
class QMenu;

namespace tressel {

class QtWindowManager final : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QWidget* window, QObject* parent = nullptr);
    QWidget* window() const override { return m_window; }
    void setTitleBarVisible(bool visible) override;
    void setFullScreen(bool on) override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    void setSize(QSize logical) override;
    void setMinimumSize(QSize logical) override;
    void center() override;
    void setBackgroundTransparent() override;
    void setSkipTaskbar(bool skip) override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    void setPreventClose(bool on) override;
    bool isPreventClose() const override { return m_preventClose; }
    void undock() override;
    void close() override;
    void destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    bool m_preventClose = false;
    bool m_closing = false;
};

class QtSystemTray final : public SystemTray {
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);
    ~QtSystemTray() override;
    bool create(const QString& iconPath, QString* error) override;
    void setMenu(const std::vector<TrayMenuItem>& items) override;
    void popUpMenu() override;
    void destroy() override;
    void showMessage(const QString& title, const QString& text) override;

private:
    QSystemTrayIcon* m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
};

class QtDeepLinks final : public DeepLinks {
    Q_OBJECT
public:
    // The first argument that looks like a "velunar:" link is this process's link.
    explicit QtDeepLinks(const QStringList& arguments, QObject* parent = nullptr);
    std::optional<QString> initialLink() const override { return m_initial; }
    void deliver(const QString& link) override;
    static std::optional<QString> linkFromArguments(const QStringList& arguments);

private:
    std::optional<QString> m_initial;
};

class QtUrlLauncher final : public UrlLauncher {
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;
    bool openUrl(const QUrl& url) override;
};

// The system keychain where a secret service can be used without a prompt; otherwise a
// 0600 file in fallbackDir (said once in the trace). Whether the service is usable is
// found out once, quickly, before the first job; a job that fails later moves the rest of
// the run to the file, so a secret is kept either way. Values are read once and then held
// in memory. Entries left in the file by a run without a secret service move into the
// keychain on the first run that has one.
class KeychainSecureStorage final : public SecureStorage {
    Q_OBJECT
public:
    // Answers whether the secret service is usable now (empty reason) or why not.
    using Probe = std::function<QCoro::Task<std::pair<bool, QString>>()>;

    KeychainSecureStorage(QString serviceName, QString fallbackDir, QObject* parent = nullptr);
    KeychainSecureStorage(QString serviceName, QString fallbackDir, Probe probe, QObject* parent = nullptr);
    // Out of line, so users of the engine library never carry a copy of their own.
    ~KeychainSecureStorage() override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;
    bool usingFallback() const { return m_fallback; }
    QString fallbackPath() const { return m_fallbackPath; }

Q_SIGNALS:
    void probed();

private:
    QCoro::Task<bool> keychainAvailable();
    QCoro::Task<void> migrateFallbackFile();
    void useFallback(const QString& reason);
    std::optional<QString> fileRead(const QString& key) const;
    QJsonObject fileEntries() const;
    bool fileWrite(const QString& key, const std::optional<QString>& value);

    QString m_service;
    QString m_fallbackPath;
    Probe m_probe;
    bool m_probed = false;
    bool m_probing = false;
    bool m_fallback = false;
    QHash<QString, std::optional<QString>> m_cache;
};

// The connectivity service of the system the program runs on: on Linux the kernel's routing
// messages (NetlinkConnectivity), elsewhere the system's backend through Qt (QtConnectivity).
std::unique_ptr<Connectivity> makeSystemConnectivity(QObject* parent = nullptr);

// The system's backend (a plug-in that talks to the network service) is loaded on the
// first question or the first listener, not when the service is registered at start-up.
class QtConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit QtConnectivity(QObject* parent = nullptr);
    std::vector<ConnectivityKind> current() const override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void ensureBackend() const;
    mutable bool m_loaded = false;
};

class QtScreenInfo final : public ScreenInfo {
    Q_OBJECT
public:
    using ScreenInfo::ScreenInfo;
    QSize primaryScreenSize() const override;
    QRect screenGeometryAtCursor() const override;
    qreal devicePixelRatio() const override;
};

class QtCrashReporting final : public CrashReporting {
    Q_OBJECT
public:
    using CrashReporting::CrashReporting;
    void setEnabled(bool on) override { m_enabled = on; }

private:
    bool m_enabled = false;
};

}  // namespace tressel
