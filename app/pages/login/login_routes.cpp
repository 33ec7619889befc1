/*
 * Registers three routes, each pairing a path with one lambda that makes a new controller and one
 * that builds the page around it. The controller lambdas ignore both the parent widget and the
 * RouterState, so none of these pages takes arguments from the caller.
 */
#include "app/pages/login/login_routes.h"

#include "app/pages/login/forget_controller.h"
#include "app/pages/login/forget_page.h"
#include "app/pages/login/login_controller.h"
#include "app/pages/login/login_page.h"
#include "app/pages/login/register_controller.h"
#include "app/pages/login/register_page.h"
#include "app/router/route_providers.h"

void LoginRoutes::provideRoutes() {
    // Only this route names a RouteKind; the two below take the default.
    RouteProviders::provide(std::make_shared<CommonStateRoute<LoginController>>(
        QStringLiteral("/login"), [](QWidget*, const RouterState&) { return new LoginController; },
        [](LoginController* c) { return new LoginDesktopPage(c); }, RouteKind::fullscreenDialog));
    RouteProviders::provide(std::make_shared<CommonStateRoute<RegisterController>>(
        QStringLiteral("/register"), [](QWidget*, const RouterState&) { return new RegisterController; },
        [](RegisterController* c) { return new RegisterDesktopPage(c); }));
    RouteProviders::provide(std::make_shared<CommonStateRoute<ForgetController>>(
        QStringLiteral("/forget"), [](QWidget*, const RouterState&) { return new ForgetController; },
        [](ForgetController* c) { return new ForgetPage(c); }));
}
