/*
 * Connects the More tab to the running app: it registers the tab and three routes, and builds the
 * controller's actions from the real sheets, dialogs, connection service and sign-in mechanism.
 * registerTab() puts its settings into function-local statics, and createController() reads them
 * when a page is built, so registration has to come before the first page. The start-at-sign-in
 * switch is served either by an autostart entry or by the host over a method channel, depending on
 * the platform. Both routes answer in the same form, so the controller does not know which one it
 * has.
 */
#include "app/pages/more/more_page.h"

#include "app/app_utils/app_engine.h"
#include "app/app_utils/connection/connection_service.h"
#include "app/app_utils/platform/login_item.h"
#include "app/app_utils/traffic_format.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/more/more_sheets.h"
#include "app/pages/more/more_view.h"
#include "app/pages/more/prevent_loss_page.h"
#include "app/pages/more/web_view_page.h"
#include "app/pages/more/zj_ad_page.h"
#include "app/router/route_args.h"
#include "app/router/route_providers.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/dialog_utils.h"
#include "contract/desktop_contract.h"
#include "engine/completer.h"
#include "engine/method_channel.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace desktop = velunar::contract::desktop;

namespace {
// Returned by reference so that registerTab() can assign it and createController() can read it
// later; it is empty until then.
QString& autostartFolder() {
    static QString folder;
    return folder;
}

// A new LoginItem is made for each call from the folder alone, so no state is carried from one
// query or change to the next.
LoginItem loginItem(const QString& folder) {
    LoginItem::Options o;
    o.autostartDir = folder;
    return LoginItem(o);
}

QString& websiteId() {
    static QString id;
    return id;
}

// A QPointer because the service is not owned here: once it is destroyed this reads as null, and
// the tunnel query then answers none.
QPointer<ConnectionService>& connectionService() {
    static QPointer<ConnectionService> service;
    return service;
}

// Plain functions, not capturing lambda coroutines: their frames own their arguments.
QCoro::Task<std::optional<bool>> entryEnabled(QString folder) {
    // Runs to its end without suspending; it is a coroutine to fit the action's type, which the
    // host's version shares.
    co_return loginItem(folder).isEnabled();
}

QCoro::Task<QString> setEntryEnabled(QString folder, bool on) {
    QString error;
    if (loginItem(folder).setEnabled(on, &error)) co_return QString();
    // An empty string means success to the controller, so a refusal that came without a reason
    // needs a text of its own.
    co_return error.isEmpty() ? QStringLiteral("the autostart entry was not changed") : error;
}

// The host's answers; the scheduler may take a while, but never forever.
constexpr std::chrono::seconds kHostLimit{30};

QCoro::Task<std::optional<bool>> hostStartAtLogin(std::shared_ptr<tressel::MethodChannel> channel) {
    // Started in its own statement: this compiler destroys argument temporaries of a call
    // inside co_await twice.
    auto pending = channel->invoke(desktop::method::kStartAtLogin, tressel::EncodableValue(), kHostLimit);
    const tressel::MethodReply reply = co_await std::move(pending);
    // An error, a timeout or a success that carries something other than a bool all end as none,
    // and the controller then keeps the state it last showed.
    if (reply.isSuccess())
        if (const bool* on = reply.value.getIf<bool>()) co_return *on;
    co_return std::nullopt;
}

QCoro::Task<QString> hostSetStartAtLogin(std::shared_ptr<tressel::MethodChannel> channel, bool on) {
    tressel::EncodableValue args(
        tressel::EncodableMap{{tressel::EncodableValue(desktop::key::kEnabled), tressel::EncodableValue(on)}});
    auto pending = channel->invoke(desktop::method::kSetStartAtLogin, std::move(args), kHostLimit);
    const tressel::MethodReply reply = co_await std::move(pending);
    // Turns the reply into the action's convention: empty for done, otherwise a reason, which the
    // controller writes to the log.
    switch (reply.kind) {
    case tressel::MethodReply::Kind::Success:
        co_return QString();
    case tressel::MethodReply::Kind::Error:
        // The code stands in when the host sent no message.
        co_return QString::fromStdString(reply.message.empty() ? reply.code : reply.message);
    case tressel::MethodReply::Kind::NotImplemented:
        co_return QStringLiteral("the host does not offer start at sign-in");
    case tressel::MethodReply::Kind::NoReply:
        co_return QStringLiteral("the host did not answer");
    case tressel::MethodReply::Kind::Malformed:
        // Leaves the switch for the shared text below, which also covers a kind outside the listed
        // ones.
        break;
    }
    co_return QStringLiteral("the host's answer did not decode");
}

// A plain function, not a capturing lambda coroutine: its frame owns its argument.
QCoro::Task<std::optional<bool>> tunnelRunning(QPointer<ConnectionService> connection) {
    // None rather than false: switchMode() changes the mode on a definite false, so a missing
    // service must not look like a stopped tunnel.
    if (!connection) co_return std::nullopt;
    co_return co_await connection->checkVpn();
}
}  // namespace

namespace {
// The save dialog, window-modal and without a nested event loop.
QCoro::Task<std::optional<QString>> pickBundlePath(QString suggestedName) {
    tressel::Completer<std::optional<QString>> chosen;
    auto* dialog = new QFileDialog(DialogUtils::hostWindow());
    // The dialog frees itself once closed, so nothing may touch it after open(); the coroutine
    // goes on with the completer alone.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("tar (*.tar)"));
    // A name typed without a suffix, such as "report", comes back as "report.tar".
    dialog->setDefaultSuffix(QStringLiteral("tar"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) { chosen.complete(file); });
    // finished comes on acceptance as well as on cancelling. A chosen file therefore depends on
    // fileSelected coming first and on this second completion leaving the first answer alone.
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) { chosen.complete(std::nullopt); });
    dialog->open();
    co_return co_await chosen.future();
}
}  // namespace

MorePage::MorePage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<MoreController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("morePage"));
}

// openUri and diagnosticsSources are left empty on purpose of their defaults: the controller then
// uses UrlUtil and DiagnosticsSources::current().
MoreActions MorePage::productionActions(QString chatWebsiteId, ConnectionService* connection, QString autostartFolder) {
    MoreActions a;
    a.presentModeSheet = &MoreSheets::presentModeSheet;
    a.presentLanguageSheet = &MoreSheets::presentLanguageSheet;
    // The tunnel's state from the app's one connection service; none (the host answered null,
    // or there is no service) keeps the old mode.
    a.checkVpn = [connection = QPointer<ConnectionService>(connection)] { return tunnelRunning(connection); };
    a.trafficFormat = [](const std::optional<JsonNumber>& v) { return TrafficFormat::fromNumber(v); };
    a.chatWebsiteId = std::move(chatWebsiteId);
#if defined(Q_OS_WIN)
    // The program starts elevated: only the host's logon task can start it at sign-in.
    Q_UNUSED(autostartFolder);
    bindStartAtLoginToHost(a, AppEngine::messenger());
#elif defined(Q_OS_LINUX)
    bindStartAtLogin(a, std::move(autostartFolder));
#else
    // Both sign-in actions stay empty here, so canStartAtLogin() is false and the view hides the
    // switch.
    Q_UNUSED(autostartFolder);
#endif
    a.showToast = [](const QString& message) { ToastPresenter::show(message); };
    a.pickBundlePath = &pickBundlePath;
    a.showLoading = [] { DialogUtils::showLoading(false); };
    a.dismissLoading = [] { DialogUtils::dismissLoading(); };
    return a;
}

void MorePage::bindStartAtLogin(MoreActions& actions, QString autostartFolder) {
    // The folder is captured by copy, so the actions do not depend on the caller's string.
    actions.startAtLogin = [autostartFolder] { return entryEnabled(autostartFolder); };
    actions.setStartAtLogin = [autostartFolder](bool on) { return setEntryEnabled(autostartFolder, on); };
}

void MorePage::bindStartAtLoginToHost(MoreActions& actions, tressel::BinaryMessenger* messenger) {
    // Leaves both actions as they were, which for freshly made ones means that the switch is not
    // offered.
    if (!messenger) return;
    // Shared by the two actions and by a call in flight, whose coroutine holds its own reference,
    // so the channel outlasts the actions if they are replaced meanwhile.
    auto channel = std::make_shared<tressel::MethodChannel>(messenger, desktop::kChannelName);
    actions.startAtLogin = [channel] { return hostStartAtLogin(channel); };
    actions.setStartAtLogin = [channel](bool on) { return hostSetStartAtLogin(channel, on); };
}

void MorePage::registerTab(AppServices services, QString chatWebsiteId, QString galleryFolder, QString autostartFolder) {
    // The three holders are filled before the page factory is handed over. The next assignment
    // needs its leading "::" because the parameter hides the function of the same name.
    websiteId() = std::move(chatWebsiteId);
    ::autostartFolder() = std::move(autostartFolder);
    connectionService() = services.connection;
    IndexTabs::setPage(IndexTabs::kMore, [](int index) { return new MorePage(index); });
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/preventLoss"),
        [galleryFolder](QWidget*, const RouterState&) -> QWidget* { return new PreventLossPage(galleryFolder); }));
    RouteProviders::provide(
        std::make_shared<CommonRoute>(QStringLiteral("/webView"), [](QWidget*, const RouterState& state) -> QWidget* {
            // Arguments that do not fit give no page instead of one with an empty address.
            const auto args = RouteArgs::webView(state.extra);
            if (!args) return nullptr;  // the route takes a map
            return new WebViewPage(args->title, args->url);
        }));
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/zjAd"), [](QWidget*, const RouterState&) -> QWidget* { return new ZjAdPage; }));
}

MoreController* MorePage::createController() {
    // The settings are copied into the actions, so a later registerTab() does not reach a
    // controller that already exists.
    return new MoreController(productionActions(websiteId(), connectionService(), autostartFolder()));
}

QWidget* MorePage::providerStateBuild(MoreController* controller) {
    // Until this has run, view() returns null.
    m_view = new MoreView(controller);
    return m_view;
}
