/*
 * Carries out the More tab's switches, links and diagnostics saving through the functions in
 * m_actions, with StorageUtil holding the lasting settings. A typical action awaits one of those
 * functions, checks that the controller still exists, stores the result and then notifies an id,
 * upon which the view reads the new state back; storing therefore has to come before notifying.
 * Each coroutine takes a QPointer to the controller before its first await, since the tab can be
 * destroyed while a sheet, the host or a dialog is pending. Two flags keep the start-at-sign-in
 * change and the diagnostics save from overlapping with themselves.
 */
#include "app/pages/more/more_controller.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app_assets/locale_utils.h"
#include "app_assets/s.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/package_utils.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_utils/utils/url_util.h"
#include "tressel_utils/detach_task.h"
#include "velunar_build_settings.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcMore, "velunar.more")

namespace {
QString enc(const QString& value) {
    // Percent-encoding yields plain ASCII, so the Latin-1 conversion loses nothing. A reserved
    // character cannot end a query entry early: "a&b" becomes "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// An origin setting with any trailing slash removed, so paths join cleanly.
QString origin(QString value) {
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}
}  // namespace

MoreController::MoreController(MoreActions actions, QObject* parent)
    : BaseController(parent), m_actions(std::move(actions)) {}

void MoreController::onPageStart() {
    // Makes the view reread the stored state at once; the sign-in state follows with its own
    // notification when its answer arrives.
    notifySingleListener(kUpdateUserInfo);
    detachTask(refreshStartAtLogin(), "start at sign-in state");
}

QCoro::Task<void> MoreController::switchMode() {
    QPointer<MoreController> self(this);
    if (!m_actions.presentModeSheet) co_return;
    const std::optional<bool> smart = co_await m_actions.presentModeSheet(StorageUtil::smartMode());
    // A closed sheet gives no value, which differs from false, the choice of global mode.
    if (!self || !smart) co_return;
    // Stays empty when there is no checkVpn action, which counts below like a running tunnel, so
    // the mode is kept.
    std::optional<bool> running;
    if (self->m_actions.checkVpn) running = co_await self->m_actions.checkVpn();
    if (!self) co_return;
    // The routing template is fixed when a tunnel starts: the mode changes only while none runs.
    if (!running || *running) {
        ToastPresenter::show(S::current().switchModeToast());
        co_return;
    }
    // Stored before the notification, because the view takes the row's text from
    // StorageUtil::smartMode().
    StorageUtil::setSmartMode(*smart);
    self->notifySingleListener(kUpdateMode);
}

QCoro::Task<void> MoreController::switchLanguage() {
    QPointer<MoreController> self(this);
    if (m_actions.presentLanguageSheet) co_await m_actions.presentLanguageSheet(LocaleUtils::instance().langType());
    // Screens with server texts reload them, whether or not the language changed.
    GlobalEventBus::dispatchEvent(LanguageEvent{});
    // The event above goes to the global bus and needs no controller, so it is sent even when this
    // one is gone.
    if (!self) co_return;
    // Without a stored choice the mode's default follows the language.
    self->notifyMultiListeners({kUpdateMode, kUpdateLanguage});
}

bool MoreController::autoConnect() const {
    // Read from storage at each call, so there is no copy here to keep in step.
    return StorageUtil::autoConnect();
}

void MoreController::setAutoConnect(bool on) {
    StorageUtil::setAutoConnect(on);
    notifySingleListener(kUpdateSettings);
}

QCoro::Task<void> MoreController::refreshStartAtLogin() {
    QPointer<MoreController> self(this);
    if (!m_actions.startAtLogin) co_return;
    const std::optional<bool> on = co_await m_actions.startAtLogin();
    if (!self) co_return;
    // Unknown (no answer) keeps what was shown.
    if (on) self->m_startAtLogin = *on;
    self->notifySingleListener(kUpdateSettings);
}

QCoro::Task<void> MoreController::setStartAtLogin(bool on) {
    QPointer<MoreController> self(this);
    // One change at a time: a second tap while the system works only redraws the switch.
    if (!m_actions.setStartAtLogin || m_changingStartAtLogin) {
        // The click has already flipped the switch on screen; the redraw puts it back to
        // m_startAtLogin.
        notifySingleListener(kUpdateSettings);
        co_return;
    }
    // Set before the await and cleared right after it, for success and refusal alike. A path that
    // left it set would block later changes.
    m_changingStartAtLogin = true;
    const QString error = co_await m_actions.setStartAtLogin(on);
    if (!self) co_return;
    self->m_changingStartAtLogin = false;
    // An empty error means the system accepted. On refusal m_startAtLogin and the stored setting
    // keep their old values, so the notification below turns the switch back.
    if (error.isEmpty()) {
        self->m_startAtLogin = on;
        StorageUtil::setStartAtLogin(on);
    } else {
        qWarning("start at sign-in: %s", qPrintable(error));
        if (self->m_actions.showToast) self->m_actions.showToast(S::current().start_at_login_failed());
    }
    // The switch shows what is known at once, then what the system says now.
    self->notifySingleListener(kUpdateSettings);
    // The reread can correct the value just assumed: if the change reported success but the system
    // now says off, the switch ends up off.
    co_await self->refreshStartAtLogin();
}

QCoro::Task<void> MoreController::saveDiagnostics() {
    QPointer<MoreController> self(this);
    if (m_savingDiagnostics || !m_actions.pickBundlePath) co_return;
    // Claimed before the dialog opens, so a second tap cannot open another one. Both the cancel
    // path and the end of the save release it.
    m_savingDiagnostics = true;
    const QString name = QStringLiteral("velunar-diagnostics-%1.tar")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const std::optional<QString> path = co_await m_actions.pickBundlePath(name);
    if (!self) co_return;
    // Cancelling is not a failure, so it shows neither the loading indicator nor a toast.
    if (!path || path->isEmpty()) {
        m_savingDiagnostics = false;
        co_return;
    }
    DiagnosticsSources sources =
        m_actions.diagnosticsSources ? m_actions.diagnosticsSources() : DiagnosticsSources::current();
    if (m_actions.showLoading) m_actions.showLoading();
    const QString error = co_await DiagnosticsBundle::save(std::move(sources), *path);
    if (!self) co_return;
    if (m_actions.dismissLoading) m_actions.dismissLoading();
    m_savingDiagnostics = false;
    // The reason goes to the log; the toast below carries just the general text.
    if (!error.isEmpty()) qWarning("diagnostics bundle: %s", qPrintable(error));
    if (m_actions.showToast)
        m_actions.showToast(error.isEmpty() ? S::current().diagnostics_saved() : S::current().diagnostics_failed());
}

bool MoreController::showGroup() const {
    const auto config = DisplayStorage::loadDisplayConfig();
    // Without a stored configuration the entry is hidden; with one it shows unless the value is
    // exactly "0".
    return config && config->jointTransactionEnable != QLatin1String("0");
}

QUrl MoreController::groupBuyUrl(const QString& websiteOrigin, const QString& token) {
    // With the origin "host/" and the token "a+b" the result is
    // "host/group-buying?token=a%2Bb&navbar=1".
    QUrl url(origin(websiteOrigin) + QStringLiteral("/group-buying"));
    url.setQuery(QStringLiteral("token=") + enc(token) + QStringLiteral("&navbar=1"), QUrl::StrictMode);
    return url;
}

void MoreController::openGroupBuy() {
    // The address carries the session token, which the website signs the user in with.
    open(groupBuyUrl(QString::fromUtf8(velunar::settings::kWebsiteHost), StorageUtil::token()));
}

void MoreController::openWebsite() {
    QString website = DisplayStorage::officialWebsite();
    // A stored configuration without an address still leads to the site.
    if (website.trimmed().isEmpty()) website = QString::fromUtf8(velunar::settings::kWebsiteHost);
    open(QUrl(website.trimmed()));
}

QUrl MoreController::chatUrl(const QString& chatOrigin, const QString& websiteId, const UserInfo& user,
                             const QString& appVersion,
                             const std::function<QString(const std::optional<JsonNumber>&)>& trafficFormat) {
    // website_id enters the list directly instead of through add(), so it is present even when
    // empty.
    QStringList query{QStringLiteral("website_id=") + enc(websiteId)};
    auto add = [&query](const char* key, const QString& value) {
        if (!value.isEmpty()) query << QString::fromLatin1(key) + QLatin1Char('=') + enc(value);
    };
    const QString uuid = user.uuid.value_or(QString());
    add("token_id", uuid);
    // Tied to token_id: without a uuid both entries are left out.
    add("session_merge", uuid.isEmpty() ? QString() : QStringLiteral("true"));
    add("user_email", user.email.value_or(QString()));
    add("user_nickname", user.username.value_or(QString()));
    add("user_phone", user.phonenumber.value_or(QString()));
    add("user_id", user.id ? user.id->toString() : QString());
    add("app_version", appVersion);
    // Both traffic entries need the formatter, and an empty result from it drops that entry like
    // any other.
    if (trafficFormat) {
        add("download_traffic", trafficFormat(user.d));
        add("upload_traffic", trafficFormat(user.u));
    }
    QUrl url(origin(chatOrigin) + QStringLiteral("/chat/embed/"));
    url.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

void MoreController::openCrispChat() {
    const auto user = UserInfoStorage::loadUserInfo();
    // Without a stored user record the tap does nothing.
    if (!user) return;
    // The address carries the login uuid (the chat merges sessions by it): never traced.
    open(chatUrl(QString::fromUtf8(velunar::settings::kChatHost), m_actions.chatWebsiteId, *user,
                 PackageUtils::version(), m_actions.trafficFormat));
}

bool MoreController::open(const QUrl& url) {
    // An injected opener takes over completely. UrlUtil serves when none is set, as with the
    // actions from MorePage::productionActions().
    if (m_actions.openUri) return m_actions.openUri(url);
    return UrlUtil::openUri(url);
}
