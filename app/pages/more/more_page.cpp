#include "app/pages/more/more_page.h"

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
#include "engine/completer.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace {
std::function<MoreController*()>& factory() {
    static std::function<MoreController*()> f;
    return f;
}

QString& autostartFolder() {
    static QString folder;
    return folder;
}

LoginItem loginItem() {
    LoginItem::Options o;
    o.autostartDir = autostartFolder();
    return LoginItem(o);
}

QString& websiteId() {
    static QString id;
    return id;
}

QPointer<ConnectionService>& connectionService() {
    static QPointer<ConnectionService> service;
    return service;
}

// A plain function, not a capturing lambda coroutine: its frame owns its argument.
QCoro::Task<std::optional<bool>> tunnelRunning(QPointer<ConnectionService> connection) {
    if (!connection) co_return std::nullopt;
    co_return co_await connection->checkVpn();
}
}  // namespace

namespace {
// The save dialog, window-modal and without a nested event loop.
QCoro::Task<std::optional<QString>> pickBundlePath(QString suggestedName) {
    tressel::Completer<std::optional<QString>> chosen;
    auto* dialog = new QFileDialog(DialogUtils::hostWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("tar (*.tar)"));
    dialog->setDefaultSuffix(QStringLiteral("tar"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) { chosen.complete(file); });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen](int) { chosen.complete(std::nullopt); });
    dialog->open();
    co_return co_await chosen.future();
}
}  // namespace

MorePage::MorePage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<MoreController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("morePage"));
}

MoreActions MorePage::productionActions(QString chatWebsiteId, ConnectionService* connection) {
    MoreActions a;
    a.presentModeSheet = &MoreSheets::presentModeSheet;
    a.presentLanguageSheet = &MoreSheets::presentLanguageSheet;
    // The tunnel's state from the app's one connection service; none (the host answered null,
    // or there is no service) keeps the old mode.
    a.checkVpn = [connection = QPointer<ConnectionService>(connection)] { return tunnelRunning(connection); };
    a.trafficFormat = [](const std::optional<JsonNumber>& v) { return TrafficFormat::fromNumber(v); };
    a.chatWebsiteId = std::move(chatWebsiteId);
#if defined(Q_OS_LINUX)
    a.startAtLogin = [] { return loginItem().isEnabled(); };
    a.setStartAtLogin = [](bool on, QString* error) { return loginItem().setEnabled(on, error); };
#endif
    a.showToast = [](const QString& message) { ToastPresenter::show(message); };
    a.pickBundlePath = &pickBundlePath;
    a.showLoading = [] { DialogUtils::showLoading(false); };
    a.dismissLoading = [] { DialogUtils::dismissLoading(); };
    return a;
}

void MorePage::registerTab(AppServices services, QString chatWebsiteId, QString galleryFolder) {
    websiteId() = std::move(chatWebsiteId);
    connectionService() = services.connection;
    IndexTabs::setPage(IndexTabs::kMore, [](int index) { return new MorePage(index); });
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/preventLoss"),
        [galleryFolder](QWidget*, const RouterState&) -> QWidget* { return new PreventLossPage(galleryFolder); }));
    RouteProviders::provide(
        std::make_shared<CommonRoute>(QStringLiteral("/webView"), [](QWidget*, const RouterState& state) -> QWidget* {
            const auto args = RouteArgs::webView(state.extra);
            if (!args) return nullptr;  // the route takes a map
            return new WebViewPage(args->title, args->url);
        }));
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/zjAd"), [](QWidget*, const RouterState&) -> QWidget* { return new ZjAdPage; }));
}

void MorePage::setAutostartFolderForTesting(const QString& folder) {
    autostartFolder() = folder;
}

void MorePage::setControllerFactory(std::function<MoreController*()> f) {
    factory() = std::move(f);
}

MoreController* MorePage::createController() {
    if (factory()) return factory()();
    return new MoreController(productionActions(websiteId(), connectionService()));
}

QWidget* MorePage::providerStateBuild(MoreController* controller) {
    m_view = new MoreView(controller);
    return m_view;
}
