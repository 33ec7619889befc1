#pragma once
// Navigation for every screen: go, push (awaiting the popped value), replace, pop.

#include "app/router/base_route.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>

#include <functional>
#include <optional>

class NavigatorObserver;

// What start-up hands the router: the routes to register, the observers of the root
// navigator, and the global redirect.
struct AppRouteConfig {
    std::function<void()> registerRoute;
    QList<NavigatorObserver*> observers;
    std::function<std::optional<QString>(const RouterState& state)> routeRedirect;

    // The app's configuration: every route of the table, the page lifecycle observer
    // and the login guard.
    static AppRouteConfig standard();
    // Signed-out users asking for an account-only place go to "/login".
    static std::optional<QString> loginGuard(const RouterState& state);
    // Registers the table's routes in their order; routes a page has provided replace
    // the plain placeholders.
    static void registerTableRoutes();
    static const QStringList& guardedPaths();
};

class RouteUtils final {
public:
    // Registers the routes and builds the router (initial location "/").
    static void initRoute(const AppRouteConfig& config);

    static void go(const QString& location, QVariant extra = {});
    static QCoro::Task<QVariant> push(const QString& location, QVariant extra = {});
    static void replace(const QString& location, QVariant extra = {});
    static bool pop(QVariant result = {});
    static bool canPop();
    static void popToRoot();
    // The root navigator's current page, for dialogs and texts outside a screen.
    static QWidget* navContext();

    RouteUtils() = delete;
};
