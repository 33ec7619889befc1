/*
 * Registers the two reward routes, giving each a function that creates the controller and another
 * that builds the view around it.
 */
#include "app/pages/rewards/rewards_pages.h"

#include "app/pages/rewards/check_in_page.h"
#include "app/pages/rewards/super_lotto_page.h"
#include "app/router/base_route.h"
#include "app/router/route_providers.h"

void RewardsPages::registerPages() {
    RouteProviders::provide(std::make_shared<CommonStateRoute<CheckInController>>(
        QStringLiteral("/dailyCheckIn"),
        [](QWidget*, const RouterState&) { return new CheckInController(CheckInScreen::standardUi()); },
        [](CheckInController* c) { return new CheckInView(c); }));
    // The betting dialog is passed in as a function, so the controller can await an answer without
    // depending on widgets.
    RouteProviders::provide(std::make_shared<CommonStateRoute<SuperLottoController>>(
        QStringLiteral("/superLotto"),
        [](QWidget*, const RouterState&) { return new SuperLottoController([] { return BetDialog::ask(); }); },
        [](SuperLottoController* c) { return new SuperLottoView(c); }));
}
