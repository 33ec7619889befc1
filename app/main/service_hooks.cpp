#include "app/main/service_hooks.h"

#include "app/app_utils/storage/app_storage.h"
#include "app/main/app_config.h"
#include "app/pages/home/home_page.h"
#include "app/pages/index/index_page.h"
#include "app/root/app_hooks.h"

// Each service joins here as its part lands:
//   AppHooks::addInterceptors = [] { ... };
//   AppHooks::checkDomain = [] { DomainUtils::checkDomain(); };
//   AppHooks::logEvent = [](const QString& name, const QVariantMap& params) { ... };
void installServiceHooks() {
    AppHooks::appStorageInit = [] { return AppStorage::instance().ensureInitialized(); };
}

// Pages hand in their routes (RouteProviders::provide) and shell tabs (IndexTabs::setPage).
void registerPages() {
    IndexPage::provideRoute();
    HomePage::registerTab([] {
        const RefreshHeaderTexts t = AppConfig::refreshHeader();
        return PullToRefreshTexts{t.pulling, t.armed, t.refreshing, t.done, t.noMore, t.failed, t.lastUpdated,
                                  t.showLastUpdated};
    });
}
