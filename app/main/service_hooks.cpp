#include "app/main/service_hooks.h"

#include "app/app_utils/analytics/analytics_service.h"
#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/install_settings.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/dialog_loading_overlay.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/main/app_config.h"
#include "app/pages/account/my_account_page.h"
#include "app/pages/home/connect/connect_mixin.h"
#include "app/pages/home/home_page.h"
#include "app/pages/index/index_page.h"
#include "app/pages/message/message_pages.h"
#include "app/pages/more/more_page.h"
#include "app/root/app_hooks.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "velunar_build_settings.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>
#include <memory>

namespace {

// The domain check runs on its own; what escapes it is logged, never thrown into the loop.
QCoro::Task<void> runDomainCheck() {
    try {
        co_await DomainUtils::checkDomain();
    } catch (const std::exception& e) {
        qWarning("domain check failed: %s", e.what());
    } catch (...) {
        qWarning("domain check failed");
    }
}

// The tunnel as the account page stops it at deletion: the connection behaviour on an owner
// of its own that lives for the run.
class AccountTunnel final : public BaseController, public ConnectMixin {
public:
    AccountTunnel() : ConnectMixin(this) {}
};

AccountTunnel* accountTunnel() {
    static QPointer<AccountTunnel> tunnel = new AccountTunnel;
    return tunnel;
}

QCoro::Task<void> stopTunnel() {
    if (AccountTunnel* t = accountTunnel()) co_await t->stopVpn();
}

QCoro::Task<bool> tunnelRunning() {
    AccountTunnel* t = accountTunnel();
    if (!t) co_return false;
    const std::optional<bool> running = co_await t->checkVpn();
    co_return running.value_or(false);
}

}  // namespace

// Each service joins here as its part lands.
void installServiceHooks() {
    // The collection origin is a build setting; the measurement identifiers come with the
    // installation, never with the code.
    const InstallSettings install = InstallSettings::load();
    AnalyticsService::instance().configure(
        {QString::fromUtf8(velunar::settings::kAnalyticsOrigin), install.analyticsAppId, install.analyticsApiSecret});
    AppHooks::logEvent = [](const QString& name, const QVariantMap& params) {
        if (params.isEmpty())
            Analytics::logEvent(name);
        else
            Analytics::logEvent(name, params);
    };
    AppHooks::appStorageInit = [] { return AppStorage::instance().ensureInitialized(); };
    // After the built-in retry: the session token, the signature, the loading overlay, and
    // the recorder last, so it logs what really goes out (redacted).
    AppHooks::addInterceptors = [] {
        static bool installed = false;
        if (installed) return;
        installed = true;
        auto& http = HttpUtils::instance();
        http.setInterceptors(std::make_unique<AuthInterceptor>());
        http.setInterceptors(std::make_unique<SignInterceptor>());
        http.setInterceptors(std::make_unique<LoadingInterceptor>(std::make_shared<DialogLoadingOverlay>()));
        http.setInterceptors(std::make_unique<LogInterceptor>());
    };
    AppHooks::checkDomain = [] { runDomainCheck(); };
}

// Pages hand in their routes (RouteProviders::provide) and shell tabs (IndexTabs::setPage).
void registerPages() {
    IndexPage::provideRoute();
    HomePage::registerTab([] {
        const RefreshHeaderTexts t = AppConfig::refreshHeader();
        return PullToRefreshTexts{t.pulling, t.armed,  t.refreshing,  t.done,
                                  t.noMore,  t.failed, t.lastUpdated, t.showLastUpdated};
    });
    MorePage::registerTab(InstallSettings::load().chatWebsiteId);
    MessagePages::registerPages();
    AccountPages::registerPages([] {
        AccountConnection c;
        c.stop = &stopTunnel;
        c.isRunning = &tunnelRunning;
        return c;
    });
}
