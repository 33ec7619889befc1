#pragma once
// Pages hand their routes to the table here before start-up registers it; a path nobody
// provided opens a placeholder. Provide from the page's registration function, e.g.
//   RouteProviders::provide(std::make_shared<CommonStateRoute<LoginController>>(
//       "/login", [](QWidget*, const RouterState&) { return new LoginController; },
//       [](LoginController* c) { return new LoginDesktopPage(c); }, RouteKind::fullscreenDialog));

#include "app/router/base_route.h"

#include <memory>

class RouteProviders final {
public:
    static void provide(std::shared_ptr<BaseRoute> route);
    static std::shared_ptr<BaseRoute> provided(const QString& path);
    static void clearForTesting();

    RouteProviders() = delete;
};
