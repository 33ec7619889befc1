/*
 * Registers the account screens with the router and puts the account page into the index tabs. The
 * shared connection provider and UI hooks are stored first, then each route is given as factories:
 * one builds the controller from the router state, the next builds the page around that
 * controller. Nothing is constructed during registration; pages and controllers come into being
 * when a factory runs.
 */
#include "app/pages/account/account_settings_pages.h"
#include "app/pages/account/device_manager_page.h"
#include "app/pages/account/my_account_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/router/route_args.h"
#include "app/router/route_providers.h"

void AccountPages::registerPages(std::function<AccountConnection()> connection, std::optional<AccountUi> ui) {
    setConnectionProvider(std::move(connection));
    setUi(std::move(ui));
    // The tab gets a separate widget type from the /myAccount route, built with the tab index it
    // is asked for.
    IndexTabs::setPage(IndexTabs::kMyAccount, [](int index) { return new MyAccountDesktopPage(index); });

    RouteProviders::provide(std::make_shared<CommonStateRoute<MyAccountController>>(
        QStringLiteral("/myAccount"), [](QWidget*, const RouterState&) { return makeMyAccountController(); },
        [](MyAccountController* c) { return new MyAccountView(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<SetAccountController>>(
        QStringLiteral("/setAccount"),
        [](QWidget*, const RouterState&) { return new SetAccountController(uiForPages()); },
        [](SetAccountController* c) { return new SetAccountPage(c); }));
    // state.extra carries the route arguments; the controller reads from them whether this is a
    // first entry or a change, which selects the result screen. /setMobile works the same way.
    RouteProviders::provide(std::make_shared<CommonStateRoute<SetEmailController>>(
        QStringLiteral("/setEmail"),
        [](QWidget*, const RouterState& state) { return new SetEmailController(state.extra, uiForPages()); },
        [](SetEmailController* c) { return new SetEmailPage(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<SetMobileController>>(
        QStringLiteral("/setMobile"),
        [](QWidget*, const RouterState& state) { return new SetMobileController(state.extra, uiForPages()); },
        [](SetMobileController* c) { return new SetMobilePage(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<ChangePwdController>>(
        QStringLiteral("/changePwd"),
        [](QWidget*, const RouterState&) { return new ChangePwdController(uiForPages()); },
        [](ChangePwdController* c) { return new ChangePwdPage(c); }));
    // The result screen has no controller, so a plain route builds the widget directly from the
    // arguments that AccountFormController::showResult packs.
    RouteProviders::provide(std::make_shared<CommonRoute>(
        QStringLiteral("/setResult"), [](QWidget*, const RouterState& state) -> QWidget* {
            const auto args = RouteArgs::setResult(state.extra);
            // Arguments that do not parse yield no page instead of one with made-up content.
            if (!args) return nullptr;
            // An unknown type name falls back to the set-account result, so the page still opens.
            return new SetResultPage(ResultTypes::fromName(args->type).value_or(ResultType::setAccountSuccess),
                                     args->account);
        }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<DeviceManagerController>>(
        QStringLiteral("/deviceManager"), [](QWidget*, const RouterState&) { return new DeviceManagerController; },
        [](DeviceManagerController* c) { return new DeviceManagerPage(c); }));
}
