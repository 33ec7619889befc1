/*
 * Keeps the routes in two ordered lists, one searched by path and one by name, and owns the router
 * that serves them. Registration writes the same shared route into both lists, and lookups return
 * null for an unknown key. NavigatorKey only watches the navigator, so it reads as null once that
 * widget is deleted.
 */
#include "app/router/route_register_impl.h"

#include "app/router/app_router.h"

QWidget* NavigatorKey::currentContext() const {
    if (!m_navigator) return nullptr;
    if (Route* top = m_navigator->currentRoute())
        if (QWidget* page = m_navigator->pageOf(top)) return page;
    return m_navigator;
}

// Defined here, where AppRouter is complete, because destroying the unique_ptr member needs the
// full type.
RouteRegisterImpl::RouteRegisterImpl() = default;
RouteRegisterImpl::~RouteRegisterImpl() = default;

RouteRegisterImpl& RouteRegisterImpl::instance() {
    // Never deleted, so no route or router is destroyed during static destruction at exit.
    static RouteRegisterImpl* impl = new RouteRegisterImpl;  // lives for the process
    return *impl;
}

namespace {
template <class List>
void put(List& list, const QString& key, const std::shared_ptr<BaseRoute>& route) {
    // A linear search keeps registration order, and the reference lets a repeated key be
    // overwritten in place.
    for (auto& entry : list)
        if (entry.first == key) {
            entry.second = route;
            return;
        }
    list.append({key, route});
}

template <class List>
std::shared_ptr<BaseRoute> find(const List& list, const QString& key) {
    for (const auto& entry : list)
        if (entry.first == key) return entry.second;
    return nullptr;
}
}  // namespace

void RouteRegisterImpl::registerRoute(std::shared_ptr<BaseRoute> route) {
    if (!route) return;
    put(m_byPath, route->path(), route);
    put(m_byName, route->name(), route);
}

std::shared_ptr<BaseRoute> RouteRegisterImpl::routeForPath(const QString& path) const {
    return find(m_byPath, path);
}

std::shared_ptr<BaseRoute> RouteRegisterImpl::routeForName(const QString& name) const {
    return find(m_byName, name);
}

QList<std::shared_ptr<BaseRoute>> RouteRegisterImpl::getAllRoutes() const {
    QList<std::shared_ptr<BaseRoute>> out;
    for (const auto& entry : m_byPath) out << entry.second;
    return out;
}

QStringList RouteRegisterImpl::paths() const {
    QStringList out;
    for (const auto& entry : m_byPath) out << entry.first;
    return out;
}

QStringList RouteRegisterImpl::names() const {
    QStringList out;
    for (const auto& entry : m_byName) out << entry.first;
    return out;
}

void RouteRegisterImpl::setRouteConfig(std::unique_ptr<AppRouter> router) {
    // A router set earlier is destroyed here, so pointers taken from routeConfig() before this
    // call no longer hold.
    m_router = std::move(router);
}

void RouteRegisterImpl::resetForTesting() {
    m_router.reset();
    m_byPath.clear();
    m_byName.clear();
    m_navigatorKey.attach(nullptr);
}
