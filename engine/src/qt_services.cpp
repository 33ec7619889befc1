/*
 * Implements desktop services on Qt: window, tray, deep links, URL opening, secret storage,
 * connectivity and screen facts. Most methods pass straight to a Qt object and do nothing, or give
 * a plain default, when it is absent. Secret storage is the stateful part: its first use that
 * misses the cache probes for a keychain and moves entries from a private JSON file into it, and a
 * failed read, write or delete later switches the object to that file. A cache sits in front of
 * both stores.
 */
#include "engine/qt_services.h"

#include <QMetaMethod>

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

#include "secret_service_probe.h"

Q_LOGGING_CATEGORY(lcEngine, "velunar.engine")

namespace tressel {

// ---- window ----

QtWindowManager::QtWindowManager(QWidget* window, QObject* parent) : WindowManager(parent), m_window(window) {
    if (m_window) m_window->installEventFilter(this);
}

void QtWindowManager::setTitleBarVisible(bool visible) {
    if (!m_window) return;
    // Qt hides a visible window when its flags change, so show() has to be called afterwards;
    // setSkipTaskbar() is under the same rule.
    m_window->setWindowFlag(Qt::FramelessWindowHint, !visible);
}
void QtWindowManager::setFullScreen(bool on) {
    if (!m_window) return;
    // Only the full-screen bit changes: a maximized window that leaves full screen is maximized
    // again.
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
    // The available area leaves out panels and docks. On a screen at x 1920, 1920 wide, an 800
    // wide window goes to 1920 + (1920 - 800) / 2 = 2480.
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
// m_closing lets this close pass eventFilter() even while closing is prevented. QWidget::close()
// delivers its event before returning, so the flag need only hold during the call.
void QtWindowManager::close() {
    if (!m_window) return;
    m_closing = true;
    m_window->close();
    m_closing = false;
}
// Unlike close(), this switches prevention off rather than passing it once. Deletion waits for the
// event loop, so a handler of the window itself may call it.
void QtWindowManager::destroy() {
    if (!m_window) return;
    m_preventClose = false;
    m_window->close();
    m_window->deleteLater();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Close && m_preventClose && !m_closing) {
            // Refusing a close takes both steps: ignore() makes QWidget::close() report false, and
            // returning true keeps the event from the window, whose default handler would accept
            // it.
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

// The checks come before destroy(), so a failed call leaves the present icon in place. error may
// be null. Call setMenu() after this: only an existing icon is given the menu.
bool QtSystemTray::create(const QString& iconPath, QString* error) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (error) *error = QStringLiteral("No system tray is available");
        return false;
    }
    const QIcon icon(iconPath);
    // A QIcon built from a missing file's name is not null, so existence is checked too.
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

void QtSystemTray::showMessage(const QString& title, const QString& text) {
    if (m_icon) m_icon->showMessage(title, text, QSystemTrayIcon::Warning);
}

namespace {
// Calls itself for each submenu. Key and label are copied into the click handler, so items may go
// away once the menu is built; tray is the context object, so the connections end with it.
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
    // setContextMenu() does not take ownership. The new menu is attached before the old one is
    // freed on the next line, so the icon is not left pointing at a deleted menu.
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

// The first match wins and is returned as written. Case is ignored, so VELUNAR:open counts. No
// match gives nullopt.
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

namespace {
// Long enough for a service started on demand, short enough that start-up never waits on it.
constexpr std::chrono::milliseconds kProbeLimit{1500};
// A job the probe cleared should finish at once; one that hangs counts as failed.
constexpr std::chrono::seconds kKeychainJobLimit{3};

// Waits for the job's end or the limit. Auto-delete is off because error() is read after finished,
// and callers read the job's data after that; the caller's unique_ptr frees it.
template <class Job>
QCoro::Task<QKeychain::Error> runJob(Job* job) {
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, kKeychainJobLimit);
    if (!finished) co_return QKeychain::OtherError;
    co_return job->error();
}

QCoro::Task<std::pair<bool, QString>> platformProbe() {
    const SecretServiceState state = co_await probeSecretService(kProbeLimit);
    co_return std::pair{state.usable, state.reason};
}
}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString serviceName, QString fallbackDir, QObject* parent)
    : KeychainSecureStorage(std::move(serviceName), std::move(fallbackDir), &platformProbe, parent) {}

KeychainSecureStorage::KeychainSecureStorage(QString serviceName, QString fallbackDir, Probe probe, QObject* parent)
    : SecureStorage(parent),
      m_service(std::move(serviceName)),
      m_fallbackPath(QDir(fallbackDir).filePath(QStringLiteral("secure_store.json"))),
      m_probe(std::move(probe)) {}

// One way: nothing in these methods clears the flag, so from then on keychainAvailable() gives
// false. Only the first reason is logged.
void KeychainSecureStorage::useFallback(const QString& reason) {
    if (m_fallback) return;
    m_fallback = true;
    qCInfo(lcEngine).noquote() << "secure store uses a private file this run:" << reason;
}

KeychainSecureStorage::~KeychainSecureStorage() = default;

// Says whether to use the keychain, probing at most once. The first caller probes, moves old file
// entries over and then emits probed(); callers arriving meanwhile wait for that signal; later
// ones get the stored answer.
QCoro::Task<bool> KeychainSecureStorage::keychainAvailable() {
    // The object may be destroyed while a coroutine is suspended; this guarded pointer then turns
    // null, and no member may be touched after that.
    QPointer<KeychainSecureStorage> self(this);
    if (m_probing) {
        // Another caller is probing; its answer serves both.
        co_await qCoro(this, &KeychainSecureStorage::probed, kProbeLimit * 2);
        if (!self) co_return false;
        if (!m_probed) useFallback(QStringLiteral("secret service probe did not finish"));
    }
    if (m_probed || m_fallback) co_return !m_fallback;
    m_probing = true;
    const auto [usable, reason] = co_await m_probe();
    if (!self) co_return false;
    if (!usable) useFallback(reason);
    // Must precede the migration, which can outlast the 3 s (1500 ms * 2) that waiting callers
    // allow. On timeout they test m_probed, and finding it false would switch to the file although
    // the keychain works.
    m_probed = true;
    if (usable) {
        co_await migrateFallbackFile();
        if (!self) co_return false;
    }
    m_probing = false;
    Q_EMIT probed();
    co_return !m_fallback;
}

// Walks a snapshot, as fileWrite() changes the file during the loop. If a, b and c are stored and
// writing b fails, the file ends as b alone, and read() still finds it there after the keychain
// says EntryNotFound.
QCoro::Task<void> KeychainSecureStorage::migrateFallbackFile() {
    QPointer<KeychainSecureStorage> self(this);
    const QJsonObject entries = fileEntries();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isString()) continue;
        auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
        job->setKey(it.key());
        job->setTextData(it.value().toString());
        const auto err = co_await runJob(job.get());
        if (!self) co_return;
        // Dropped from the file only once the keychain holds it.
        if (err != QKeychain::NoError) {
            qCWarning(lcEngine) << "could not move" << it.key() << "into the keychain; it stays in the private file";
            continue;
        }
        fileWrite(it.key(), std::nullopt);
        qCInfo(lcEngine) << "moved" << it.key() << "from the private file into the keychain";
    }
    if (!entries.isEmpty() && fileEntries().isEmpty()) QFile::remove(m_fallbackPath);
}

// Looks in the cache, then the keychain, then the file. A cached nullopt means the key is known to
// be absent, so it too ends the search.
QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    QPointer<KeychainSecureStorage> self(this);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) co_return *it;
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return std::nullopt;
    // Looked up again because another read or write may have filled the entry during the wait.
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) co_return *it;
    std::optional<QString> value;
    if (keychain) {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
        job->setKey(key);
        const auto err = co_await runJob(job.get());
        if (!self) co_return std::nullopt;
        if (err == QKeychain::NoError) {
            value = job->textData();
        } else {
            if (err != QKeychain::EntryNotFound)
                useFallback(QStringLiteral("keychain read failed: ") + job->errorString());
            // An entry that could not be moved out of the file is still the value.
            value = fileRead(key);
        }
    } else {
        value = fileRead(key);
    }
    m_cache.insert(key, value);
    co_return value;
}

// True means that one of the stores took the value. A failed keychain write switches to the file
// and tries there in the same call.
QCoro::Task<bool> KeychainSecureStorage::write(QString key, QString value) {
    QPointer<KeychainSecureStorage> self(this);
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return false;
    bool ok = false;
    if (keychain) {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
        job->setKey(key);
        job->setTextData(value);
        const auto err = co_await runJob(job.get());
        if (!self) co_return false;
        ok = err == QKeychain::NoError;
        if (!ok) useFallback(QStringLiteral("keychain write failed: ") + job->errorString());
    }
    if (!ok) ok = fileWrite(key, value);
    if (ok) m_cache.insert(key, value);
    co_return ok;
}

QCoro::Task<bool> KeychainSecureStorage::remove(QString key) {
    QPointer<KeychainSecureStorage> self(this);
    const bool keychain = co_await keychainAvailable();
    if (!self) co_return false;
    bool ok = true;
    if (keychain) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
        job->setKey(key);
        const auto err = co_await runJob(job.get());
        if (!self) co_return false;
        // A missing entry is already the wanted result, so it counts as success.
        ok = err == QKeychain::NoError || err == QKeychain::EntryNotFound;
        if (!ok) useFallback(QStringLiteral("keychain delete failed: ") + job->errorString());
    }
    // A copy in the file (from a run without the keychain) must not come back later.
    if (fileRead(key)) ok = fileWrite(key, std::nullopt) && ok;
    m_cache.insert(key, std::nullopt);
    co_return ok;
}

// A missing file, broken JSON or a top level that is not an object gives an empty object.
QJsonObject KeychainSecureStorage::fileEntries() const {
    QFile f(m_fallbackPath);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

std::optional<QString> KeychainSecureStorage::fileRead(const QString& key) const {
    const auto v = fileEntries().value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// Rewrites the whole object with one key changed; nullopt removes the key. QSaveFile writes to a
// temporary file and replaces the real one in commit(), so a failure before that keeps the old
// contents.
bool KeychainSecureStorage::fileWrite(const QString& key, const std::optional<QString>& value) {
    QJsonObject obj = fileEntries();
    if (value)
        obj.insert(key, *value);
    else
        obj.remove(key);
    QDir().mkpath(QFileInfo(m_fallbackPath).absolutePath());
    QSaveFile out(m_fallbackPath);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // Owner-only before any secret is written into it.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed write is remembered by QSaveFile and makes commit() return false, so it needs no
    // check here.
    out.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    return out.commit();
}

// ---- connectivity ----

namespace {
std::vector<ConnectivityKind> currentKinds() {
    auto* info = QNetworkInformation::instance();
    // With no backend the state is unknown, which is reported as Other; None is kept for a known
    // disconnection.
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

QtConnectivity::QtConnectivity(QObject* parent) : Connectivity(parent) {}

// Does its work once, on the first query or listener. The flag is set before loading, so a failed
// load is not repeated. const_cast is needed because current() is const while the signals come
// from this object.
void QtConnectivity::ensureBackend() const {
    if (m_loaded) return;
    m_loaded = true;
    if (!QNetworkInformation::loadDefaultBackend()) return;
    auto* info = QNetworkInformation::instance();
    auto* self = const_cast<QtConnectivity*>(this);
    connect(info, &QNetworkInformation::reachabilityChanged, self, [self] { Q_EMIT self->changed(currentKinds()); });
    connect(info, &QNetworkInformation::transportMediumChanged, self, [self] { Q_EMIT self->changed(currentKinds()); });
}

void QtConnectivity::connectNotify(const QMetaMethod& signal) {
    Connectivity::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&Connectivity::changed)) ensureBackend();
}

std::vector<ConnectivityKind> QtConnectivity::current() const {
    ensureBackend();
    return currentKinds();
}

// ---- screen ----

QSize QtScreenInfo::primaryScreenSize() const {
    auto* s = QGuiApplication::primaryScreen();
    // size() is in logical pixels, so 1280x720 at ratio 1.5 becomes 1920x1080. No screen gives an
    // invalid QSize.
    return s ? s->size() * s->devicePixelRatio() : QSize();
}
// In logical pixels, unlike primaryScreenSize(). A cursor outside every screen falls back to the
// primary one.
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
