/*
 * Connects the shop to the shell and the router. registerTab and provideRoutes hand over
 * factories, so a page is made only when one is called; createController and providerStateBuild
 * supply this page's own controller and the view built on it.
 */
#include "app/pages/shop/shop_page.h"

#include "app/pages/index/index_tabs.h"
#include "app/pages/shop/history_pages.h"
#include "app/pages/shop/shop_view.h"
#include "app/router/route_providers.h"

ShopPage::ShopPage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<ShopController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("shopPage"));
}

void ShopPage::registerTab() {
    // The shell's index is passed on as pageIndex, in place of the constructor's default of 1.
    IndexTabs::setPage(IndexTabs::kSubscription, [](int index) { return new ShopPage(index); });
}

void ShopPage::provideRoutes() {
    // A route is a pair of factories: the first makes the controller, the second a page around
    // that same controller.
    RouteProviders::provide(std::make_shared<CommonStateRoute<MyOrderController>>(
        QStringLiteral("/myOrder"), [](QWidget*, const RouterState&) { return new MyOrderController; },
        [](MyOrderController* c) { return new MyOrderPage(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<MyBenefitsController>>(
        QStringLiteral("/myBenefits"), [](QWidget*, const RouterState&) { return new MyBenefitsController; },
        [](MyBenefitsController* c) { return new MyBenefitsPage(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<RedeemCodeController>>(
        QStringLiteral("/redeemCode"), [](QWidget*, const RouterState&) { return new RedeemCodeController; },
        [](RedeemCodeController* c) { return new RedeemCodePage(c); }));
}

ShopController* ShopPage::createController() {
    return new ShopController;
}

QWidget* ShopPage::providerStateBuild(ShopController* controller) {
    m_view = new ShopView(controller);
    return m_view;
}
