#include "engine/qt_services.h"

#include <QCoro/QCoroSignal>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMenu>
#include <QNetworkInformation>
#include <QSaveFile>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcEngine, "velunar.engine")

namespace tressel {

// ---- window ----

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), m_window(window) {
    if (m_window) m_window->installEventFilter(this);
}

void QtWindowManager::setTitleBarVisible(bool visible) {
    if (!m_window) return;
    m_window->setWindowFlag(Qt::FramelessWindowHint, !visible);
}
void QtWindowManager::setFullScreen(bool on) {
    if (!m_window) return;
    m_window->setWindowState(on ? (m_window->windowState() | Qt::WindowFullScreen)
                                : (m_window->windowState() & ~Qt::WindowFullScreen));
}
void QtWindowManager::unmaximize() {
    if (m_window) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMaximized);
}
bool QtWindowManager::isMinimized() const {
    return m_window && m_window->isMinimized();
}
void QtWindowManager::restore() {
    if (m_window) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
}
void QtWindowManager::setSize(QSize logical) {
    if (m_window) m_window->resize(logical);
}
void QtWindowManager::setMinimumSize(QSize logical) {
    if (m_window) m_window->setMinimumSize(logical);
}
void QtWindowManager::center() {
    if (!m_window) return;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_window->size();
    m_window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}
void QtWindowManager::setBackgroundTransparent() {
    if (!m_window) return;
    m_window->setAttribute(Qt::WA_TranslucentBackground, true);
}
void QtWindowManager::setSkipTaskbar(bool skip) {
    if (m_window) m_window->setWindowFlag(Qt::Tool, skip);
}
void QtWindowManager::show() {
    if (!m_window) return;
    m_window->show();
    m_window->raise();
}
void QtWindowManager::hide() {
    if (m_window) m_window->hide();
}
void QtWindowManager::focus() {
    if (!m_window) return;
    m_window->activateWindow();
    m_window->raise();
}
bool QtWindowManager::isVisible() const {
    return m_window && m_window->isVisible();
}
void QtWindowManager::setPreventClose(bool on) {
    m_preventClose = on;
}
void QtWindowManager::undock() {}  // desktops here have no docked windows
void QtWindowManager::close() {
    if (!m_window) return;
    m_closing = true;
    m_window->close();
    m_closing = false;
}
void QtWindowManager::destroy() {
    if (!m_window) return;
    m_preventClose = false;
    m_window->close();
    m_window->deleteLater();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Close && m_preventClose && !m_closing) {
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
        if (event->type() == QEvent::WindowActivate) Q_EMIT focusGained();
    }
    return WindowManager::eventFilter(watched, event);
}

// ---- tray ----

QtSystemTray::QtSystemTray(QObject* parent) : SystemTray(parent) {}
QtSystemTray::~QtSystemTray() {
    destroy();
}

bool QtSystemTray::create(const QString& iconPath, QString* error) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (error) *error = QStringLiteral("No system tray is available");
        return false;
    }
    const QIcon icon(iconPath);
    if (icon.isNull() || !QFile::exists(iconPath)) {
        if (error) *error = QStringLiteral("Tray icon not found: ") + iconPath;
        return false;
    }
    destroy();
    m_icon = new QSystemTrayIcon(icon, this);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT leftClicked();
        else if (reason == QSystemTrayIcon::Context)
            Q_EMIT rightClicked();
    });
    m_icon->show();
    return true;
}

namespace {
void fillMenu(QMenu* menu, const std::vector<TrayMenuItem>& items, SystemTray* tray) {
    for (const auto& item : items) {
        switch (item.kind) {
        case TrayMenuItem::Kind::Separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Kind::SubMenu:
            fillMenu(menu->addMenu(item.label), item.children, tray);
            break;
        case TrayMenuItem::Kind::Item:
        case TrayMenuItem::Kind::CheckItem: {
            QAction* action = menu->addAction(item.label);
            action->setObjectName(item.key);
            if (item.kind == TrayMenuItem::Kind::CheckItem) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            const QString key = item.key;
            const QString label = item.label;
            QObject::connect(action, &QAction::triggered, tray,
                             [tray, key, label] { Q_EMIT tray->menuItemClicked(key, label); });
            break;
        }
        }
    }
}
}  // namespace

void QtSystemTray::setMenu(const std::vector<TrayMenuItem>& items) {
    auto menu = std::make_unique<QMenu>();
    fillMenu(menu.get(), items, this);
    if (m_icon) m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void QtSystemTray::popUpMenu() {
    if (m_menu) m_menu->popup(QCursor::pos());
}

void QtSystemTray::destroy() {
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
        m_icon = nullptr;
    }
}

// ---- deep links ----

QtDeepLinks::QtDeepLinks(const QStringList& arguments, QObject* parent)
    : DeepLinks(parent), m_initial(linkFromArguments(arguments)) {}

std::optional<QString> QtDeepLinks::linkFromArguments(const QStringList& arguments) {
    for (const QString& a : arguments)
        if (a.startsWith(QStringLiteral("velunar:"), Qt::CaseInsensitive)) return a;
    return std::nullopt;
}

void QtDeepLinks::deliver(const QString& link) {
    Q_EMIT linkReceived(link);
}

// ---- URLs ----

bool QtUrlLauncher::openUrl(const QUrl& url) {
    return url.isValid() && QDesktopServices::openUrl(url);
}

// ---- secure storage ----

KeychainSecureStorage::KeychainSecureStorage(QString serviceName, QString fallbackDir, QObject* parent)
    : SecureStorage(parent),
      m_service(std::move(serviceName)),
      m_fallbackPath(QDir(fallbackDir).filePath(QStringLiteral("secure_store.json"))) {}

namespace {
// A secret service may hold a job for a prompt that nobody can answer (a locked keyring on
// a headless session); past the limit the job counts as failed, so nothing waits on it.
constexpr std::chrono::seconds kKeychainJobLimit{5};

template <class Job>
QCoro::Task<QKeychain::Error> runJob(Job* job) {
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainJobLimit);
    if (!finished) co_return QKeychain::OtherError;
    co_return job->error();
}
}  // namespace

QCoro::Task<bool> KeychainSecureStorage::keychainAvailable() {
    if (m_probed) co_return !m_fallback;
    QPointer<KeychainSecureStorage> self(this);
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(QStringLiteral("velunar-probe"));
    const auto err = co_await runJob(job.get());
    if (!self) co_return false;
    m_probed = true;
    m_fallback = err != QKeychain::NoError && err != QKeychain::EntryNotFound;
    if (m_fallback) qCInfo(lcEngine) << "no secret service; secure store falls back to a private file";
    co_return !m_fallback;
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    QPointer<KeychainSecureStorage> self(this);
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return std::nullopt;
    if (!keychain) co_return fileRead(key);
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    const auto err = co_await runJob(job.get());
    if (err != QKeychain::NoError) co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> KeychainSecureStorage::write(QString key, QString value) {
    QPointer<KeychainSecureStorage> self(this);
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return false;
    if (!keychain) co_return fileWrite(key, value);
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_return (co_await runJob(job.get())) == QKeychain::NoError;
}

QCoro::Task<bool> KeychainSecureStorage::remove(QString key) {
    QPointer<KeychainSecureStorage> self(this);
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return false;
    if (!keychain) co_return fileWrite(key, std::nullopt);
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    const auto err = co_await runJob(job.get());
    co_return err == QKeychain::NoError || err == QKeychain::EntryNotFound;
}

std::optional<QString> KeychainSecureStorage::fileRead(const QString& key) const {
    QFile f(m_fallbackPath);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto obj = QJsonDocument::fromJson(f.readAll()).object();
    const auto v = obj.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

bool KeychainSecureStorage::fileWrite(const QString& key, const std::optional<QString>& value) {
    QJsonObject obj;
    {
        QFile f(m_fallbackPath);
        if (f.open(QIODevice::ReadOnly)) obj = QJsonDocument::fromJson(f.readAll()).object();
    }
    if (value)
        obj.insert(key, *value);
    else
        obj.remove(key);
    QDir().mkpath(QFileInfo(m_fallbackPath).absolutePath());
    QSaveFile out(m_fallbackPath);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // Owner-only before any secret is written into it.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    return out.commit();
}

// ---- connectivity ----

namespace {
std::vector<ConnectivityKind> currentKinds() {
    auto* info = QNetworkInformation::instance();
    if (!info) return {ConnectivityKind::Other};
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return {ConnectivityKind::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::Ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::Wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::Mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::Bluetooth};
    default:
        return {ConnectivityKind::Other};
    }
}
}  // namespace

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {
    if (QNetworkInformation::loadDefaultBackend()) {
        auto* info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { Q_EMIT changed(currentKinds()); });
        connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { Q_EMIT changed(currentKinds()); });
    }
}

std::vector<ConnectivityKind> QtConnectivity::current() const {
    return currentKinds();
}

// ---- screen ----

QSize QtScreenInfo::primaryScreenSize() const {
    auto* s = QGuiApplication::primaryScreen();
    return s ? s->size() * s->devicePixelRatio() : QSize();
}
QRect QtScreenInfo::screenGeometryAtCursor() const {
    QScreen* s = QGuiApplication::screenAt(QCursor::pos());
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect();
}
qreal QtScreenInfo::devicePixelRatio() const {
    auto* s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

}  // namespace tressel
