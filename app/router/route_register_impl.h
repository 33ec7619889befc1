#pragma once
// Every route of the app, by path and by name, in registration order, and the router
// built from them. One per process.

#include "app/router/base_route.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class AppRouter;
class RouteNavigator;

// The root navigator, for code that must reach it without a widget at hand.
class NavigatorKey final {
public:
    RouteNavigator* currentState() const { return m_navigator; }
    // The page on top, else the navigator itself; null before the router has a view.
    QWidget* currentContext() const;
    void attach(RouteNavigator* navigator) { m_navigator = navigator; }

private:
    QPointer<RouteNavigator> m_navigator;
};

class RouteRegisterImpl final {
public:
    static RouteRegisterImpl& instance();

    // Registers under the route's path and its name. A path registered again keeps its
    // place in the order and takes the new route.
    void registerRoute(std::shared_ptr<BaseRoute> route);

    std::shared_ptr<BaseRoute> routeForPath(const QString& path) const;
    std::shared_ptr<BaseRoute> routeForName(const QString& name) const;
    // One entry per registered route, in registration order.
    QList<std::shared_ptr<BaseRoute>> getAllRoutes() const;
    QStringList paths() const;
    QStringList names() const;

    NavigatorKey& navigatorKey() { return m_navigatorKey; }
    AppRouter* routeConfig() const { return m_router.get(); }
    void setRouteConfig(std::unique_ptr<AppRouter> router);

    // Drops the routes and the router (tests).
    void resetForTesting();

private:
    RouteRegisterImpl();
    ~RouteRegisterImpl();

    QList<QPair<QString, std::shared_ptr<BaseRoute>>> m_byPath;
    QList<QPair<QString, std::shared_ptr<BaseRoute>>> m_byName;
    NavigatorKey m_navigatorKey;
    std::unique_ptr<AppRouter> m_router;
};
