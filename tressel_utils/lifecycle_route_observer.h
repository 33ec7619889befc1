#pragma once
// Turns navigation into page start/stop and pause/resume: pages below a full page stop,
// pages below a pop-up only pause.

#include "tressel_utils/route.h"

#include <QHash>
#include <QList>
#include <QPointer>

// A page that follows the route it is shown in.
class LifecycleRouteAware {
public:
    virtual ~LifecycleRouteAware() = default;
    virtual void checkStart() = 0;
    virtual void checkStop() = 0;
    virtual void checkPause() = 0;
    virtual void checkResume() = 0;
};

class LifecycleRouteObserver final : public NavigatorObserver {
public:
    static LifecycleRouteObserver& instance();

    void subscribe(Route* route, LifecycleRouteAware* page);
    // From every route; routes left without pages are dropped.
    void unsubscribe(LifecycleRouteAware* page);
    QList<LifecycleRouteAware*> pagesOf(Route* route) const;

    void didPush(Route* route, Route* previousRoute) override;
    void didPop(Route* route, Route* previousRoute) override;
    void didRemove(Route* route, Route* previousRoute) override;
    // Replacement is not followed.

private:
    LifecycleRouteObserver() = default;
    QHash<Route*, QList<LifecycleRouteAware*>> m_routes;
};
