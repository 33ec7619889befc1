#include "app/main/service_hooks.h"

#include "app/app_utils/analytics/analytics_service.h"
#include "app/app_utils/connection/connection_service.h"
#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/install_settings.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/dialog_loading_overlay.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/main/app_config.h"
#include "app/pages/account/my_account_page.h"
#include "app/pages/home/home_page.h"
#include "app/pages/index/index_page.h"
#include "app/pages/login/login_routes.h"
#include "app/pages/message/message_pages.h"
#include "app/pages/more/more_page.h"
#include "app/pages/recommend/recommend_page.h"
#include "app/pages/rewards/rewards_pages.h"
#include "app/pages/shop/shop_page.h"
#include "app/root/app_hooks.h"
#include "app/root/app_services.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "tressel_utils/detach_task.h"
#include "tressel_utils/first_frame.h"
#include "velunar_build_settings.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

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
    // Queued on the store's worker, ahead of every query; the first frame does not wait for
    // the file (the home list reads it a frame later).
    AppHooks::appStorageInit = []() -> QCoro::Task<void> {
        AppStorage::instance().initializeInBackground();
        co_return;
    };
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
    // Runs on its own; what escapes it is logged, never thrown into the loop. Started at its
    // place in start-up, its first signed request (key generation, encryption) is built once
    // the first frame is on screen, which it does not hold.
    AppHooks::checkDomain = [] {
        FirstFrame::instance().whenShown(nullptr, [] { detachTask(DomainUtils::checkDomain(), "domain check"); });
    };
}

// Pages hand in their routes (RouteProviders::provide) and shell tabs (IndexTabs::setPage);
// their factories pass the app's services to the controllers they make.
void registerPages(const AppServices& services) {
    IndexPage::provideRoute();
    LoginRoutes::provideRoutes();
    ShopPage::registerTab();
    ShopPage::provideRoutes();
    HomePage::registerTab(services, [] {
        const RefreshHeaderTexts t = AppConfig::refreshHeader();
        return PullToRefreshTexts{t.pulling, t.armed,  t.refreshing,  t.done,
                                  t.noMore,  t.failed, t.lastUpdated, t.showLastUpdated};
    });
    MorePage::registerTab(services, InstallSettings::load().chatWebsiteId);
    MessagePages::registerPages();
    RewardsPages::registerPages();
    RecommendPages::registerTab();
    // The account page stops the tunnel at deletion through the app's one connection service.
    const QPointer<ConnectionService> connection(services.connection);
    AccountPages::registerPages([connection] { return AccountConnection::over(connection); });
}
