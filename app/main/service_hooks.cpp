#include "app/main/service_hooks.h"

#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/dialog_loading_overlay.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/main/app_config.h"
#include "app/pages/home/home_page.h"
#include "app/pages/index/index_page.h"
#include "app/pages/shop/shop_page.h"
#include "app/root/app_hooks.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"

#include <QCoroTask>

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

}  // namespace

// Each service joins here as its part lands:
//   AppHooks::logEvent = [](const QString& name, const QVariantMap& params) { ... };
void installServiceHooks() {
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
    ShopPage::registerTab();
    ShopPage::provideRoutes();
    HomePage::registerTab([] {
        const RefreshHeaderTexts t = AppConfig::refreshHeader();
        return PullToRefreshTexts{t.pulling, t.armed,  t.refreshing,  t.done,
                                  t.noMore,  t.failed, t.lastUpdated, t.showLastUpdated};
    });
}
