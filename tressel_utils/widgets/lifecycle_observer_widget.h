#pragma once
// Feeds one controller its page lifecycle: creation, the route it is shown in (pushes and
// pops above it), paging of an enclosing PageView, the application's state and removal.

#include "tressel_utils/base_controller.h"
#include "tressel_utils/lifecycle_route_observer.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class PageView;

class LifecycleObserverWidget final : public QWidget, public LifecycleRouteAware {
    Q_OBJECT
public:
    // Delivers onPageInit at once; the rest follows from the first frame on.
    LifecycleObserverWidget(LifecycleMixin* controller, std::optional<int> pageIndex, QWidget* parent = nullptr);
    ~LifecycleObserverWidget() override;

    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    void checkStart() override;
    void checkStop() override;
    void checkPause() override;
    void checkResume() override;

    bool isStarted() const { return m_started; }
    bool isResumed() const { return m_resumed; }
    bool isInsidePageView() const { return m_insidePageView; }
    int lastSeenPage() const { return m_lastSeenPage; }
    std::optional<int> pageIndex() const { return m_pageIndex; }
    Route* route() const { return m_route; }

private:
    void deliver(LifecycleState state);
    void attachToRoute();
    void afterFirstFrame();
    void onScrollUpdate(double position);
    bool pagingAllows() const;
    void start();
    void stop();
    void pause();
    void resume();

    QPointer<LifecycleMixin> m_controller;
    std::optional<int> m_pageIndex;
    QPointer<QWidget> m_child;

    bool m_contextReady = false;
    QPointer<Route> m_route;
    bool m_insidePageView = false;
    int m_lastSeenPage = -1;
    bool m_started = false;
    bool m_resumed = false;
    // Covered by a full page at its first frame: starts when revealed instead.
    bool m_startDeferred = false;
    QPointer<PageView> m_pageView;
    QMetaObject::Connection m_routeAnimation;
    QMetaObject::Connection m_scroll;
    QMetaObject::Connection m_appState;
};
