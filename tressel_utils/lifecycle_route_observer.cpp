/*
 * Keeps which pages live in which route and turns navigation events into calls on those pages.
 * Pages must subscribe to be told anything, and must unsubscribe before they are destroyed,
 * because the map holds plain pointers.
 */
#include "tressel_utils/lifecycle_route_observer.h"

LifecycleRouteObserver& LifecycleRouteObserver::instance() {
    static LifecycleRouteObserver* s = new LifecycleRouteObserver;  // lives for the process
    return *s;
}

void LifecycleRouteObserver::subscribe(Route* route, LifecycleRouteAware* page) {
    if (!route || !page) return;
    auto& pages = m_routes[route];
    // A page subscribed twice to the same route is kept once, so it gets each call once.
    if (!pages.contains(page)) pages.append(page);
}

void LifecycleRouteObserver::unsubscribe(LifecycleRouteAware* page) {
    for (auto it = m_routes.begin(); it != m_routes.end();) {
        it->removeAll(page);
        // erase() returns the following entry, which keeps the iterator valid while emptied routes
        // are removed.
        it = it->isEmpty() ? m_routes.erase(it) : std::next(it);
    }
}

QList<LifecycleRouteAware*> LifecycleRouteObserver::pagesOf(Route* route) const {
    // value() gives an empty list for an unknown route and, unlike operator[], adds no entry.
    return m_routes.value(route);
}

// Each call works on a copy: a page's hooks may navigate, which changes the map.
void LifecycleRouteObserver::didPush(Route* route, Route* previousRoute) {
    if (!route || !previousRoute) return;
    const bool popup = route->isPopup();
    for (auto* page : pagesOf(previousRoute)) {
        if (!pagesOf(previousRoute).contains(page)) continue;  // left meanwhile
        popup ? page->checkPause() : page->checkStop();
    }
}

void LifecycleRouteObserver::didPop(Route* route, Route* previousRoute) {
    if (!route) return;
    // Pages of the leaving route stop before those underneath resume (after a pop-up) or start
    // (after a full page).
    for (auto* page : pagesOf(route)) {
        if (pagesOf(route).contains(page)) page->checkStop();
    }
    if (!previousRoute) return;
    const bool popup = route->isPopup();
    for (auto* page : pagesOf(previousRoute)) {
        if (!pagesOf(previousRoute).contains(page)) continue;
        popup ? page->checkResume() : page->checkStart();
    }
}

void LifecycleRouteObserver::didRemove(Route* route, Route* previousRoute) {
    if (!route) return;
    for (auto* page : pagesOf(route)) {
        if (pagesOf(route).contains(page)) page->checkStop();
    }
    if (!previousRoute) return;
    for (auto* page : pagesOf(previousRoute)) {
        // Here the pages below get checkStart() whatever kind of route was removed.
        if (pagesOf(previousRoute).contains(page)) page->checkStart();
    }
}
