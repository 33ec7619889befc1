#include "app/main/service_hooks.h"

#include "app/pages/index/index_page.h"
#include "app/root/app_hooks.h"

// Each service joins here as its part lands:
//   AppHooks::appStorageInit = [] { return AppStorage::ensureInitialized(); };
//   AppHooks::addInterceptors = [] { ... };
//   AppHooks::checkDomain = [] { DomainUtils::checkDomain(); };
//   AppHooks::logEvent = [](const QString& name, const QVariantMap& params) { ... };
void installServiceHooks() {}

// Pages hand in their routes (RouteProviders::provide) and shell tabs (IndexTabs::setPage).
void registerPages() { IndexPage::provideRoute(); }
