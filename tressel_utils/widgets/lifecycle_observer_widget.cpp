/*
 * Turns route, paging, application and frame events into an ordered series of lifecycle calls on
 * one controller, all sent through deliver. The constructor reports onPageInit; then a build
 * callback attaches to the route, and a post-frame callback decides whether the page starts now,
 * waits under a covering page, or follows an enclosing PageView. m_started and m_resumed gate the
 * transitions: start also resumes and stop pauses first, so the controller sees them properly
 * nested.
 */
#include "tressel_utils/widgets/lifecycle_observer_widget.h"

#include "tressel_utils/app_lifecycle.h"
#include "tressel_utils/frame_scheduler.h"
#include "tressel_utils/widgets/page_view.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

LifecycleObserverWidget::LifecycleObserverWidget(LifecycleMixin* controller, std::optional<int> pageIndex,
                                                 QWidget* parent)
    : QWidget(parent), m_controller(controller), m_pageIndex(pageIndex) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_appState = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) {
        if (s == AppLifecycleState::resumed)
            deliver(LifecycleState::onAppResume);
        else if (s == AppLifecycleState::paused)
            deliver(LifecycleState::onAppPause);
    });
    deliver(LifecycleState::onPageInit);

    auto& frames = FrameScheduler::instance();
    // Where the page sits is known once it has been inserted: in the next frame.
    frames.addBuildCallback(this, [this] { attachToRoute(); });
    frames.addPostFrameCallback(this, [this] { afterFirstFrame(); });
}

LifecycleObserverWidget::~LifecycleObserverWidget() {
    // Teardown order matters: signals from the route's animation are cut first, then checkStop can
    // still deliver pause and stop, and onPageDispose comes last.
    disconnect(m_routeAnimation);
    checkStop();
    disconnect(m_appState);
    LifecycleRouteObserver::instance().unsubscribe(this);
    disconnect(m_scroll);
    m_route = nullptr;
    deliver(LifecycleState::onPageDispose);
}

void LifecycleObserverWidget::setChild(QWidget* child) {
    // Without this, setting the same child again would delete it and then insert a dangling
    // pointer.
    if (m_child == child) return;
    delete m_child.data();
    m_child = child;
    if (child) layout()->addWidget(child);
}

void LifecycleObserverWidget::deliver(LifecycleState state) {
    if (!m_controller) return;
    if (state == LifecycleState::onPageContextReady) {
        m_controller->onLifecycleChanged(state, m_route ? m_route->name() : QString(),
                                         m_route ? m_route->arguments() : QVariant());
    } else {
        m_controller->onLifecycleChanged(state);
    }
}

void LifecycleObserverWidget::attachToRoute() {
    if (m_contextReady) return;
    // Set even when no route is found, so the attempt is made once.
    m_contextReady = true;
    Route* route = RouteNavigator::routeOf(this);
    if (!route) return;
    m_route = route;
    LifecycleRouteObserver::instance().subscribe(route, this);
    deliver(LifecycleState::onPageContextReady);
    m_routeAnimation = connect(route, &Route::animationStatusChanged, this, [this](Route::AnimationStatus s) {
        if (s == Route::AnimationStatus::completed)
            deliver(LifecycleState::onPageEnterAnimationEnd);
        else if (s == Route::AnimationStatus::dismissed)
            deliver(LifecycleState::onPageLeaveAnimationEnd);
    });
}

void LifecycleObserverWidget::afterFirstFrame() {
    deliver(LifecycleState::onPagePostFrame);
    // The nearest enclosing scrolling container decides: a PageView pages this page.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* pv = qobject_cast<PageView*>(w)) {
            m_pageView = pv;
            break;
        }
        // A scroll area closer than any PageView ends the search, and the page then starts by its
        // route alone.
        if (qobject_cast<QAbstractScrollArea*>(w)) break;
    }
    if (!m_pageView) {
        // A route pushed over this one in the same step was pushed before this page could
        // hear of it; follow what covers the route now.
        const auto cover = m_route ? RouteNavigator::coverageOf(m_route) : RouteNavigator::Coverage::none;
        if (cover == RouteNavigator::Coverage::page) {
            m_startDeferred = true;
            return;
        }
        start();
        if (cover == RouteNavigator::Coverage::popup) pause();
        return;
    }
    m_insidePageView = true;
    m_scroll = connect(m_pageView, &PageView::scrollUpdated, this, &LifecycleObserverWidget::onScrollUpdate);
}

void LifecycleObserverWidget::onScrollUpdate(double position) {
    // At index 1, a drag through 0.4, 0.6 and 0.8 rounds to 0, 1 and 1, so only the step to 0.6
    // starts the page.
    const int p = int(std::lround(position));
    if (p == m_lastSeenPage) return;
    if (m_pageIndex && p == *m_pageIndex) {
        // Starting from the event loop, while pages stop directly, lets the page being left stop
        // before this one starts.
        QTimer::singleShot(0, this, [this] { start(); });
    } else {
        stop();
    }
    m_lastSeenPage = p;
}

bool LifecycleObserverWidget::pagingAllows() const {
    // Inside a PageView, a page without an index never passes. One with index 0 fails until its
    // first scroll update, as m_lastSeenPage begins at -1.
    return !m_insidePageView || (m_pageIndex && m_lastSeenPage == *m_pageIndex);
}

void LifecycleObserverWidget::start() {
    if (m_started) return;
    // The flag is set before delivering, so a nested call from the controller does nothing.
    m_started = true;
    m_startDeferred = false;
    deliver(LifecycleState::onPageStart);
    resume();
}

void LifecycleObserverWidget::stop() {
    if (!m_started) return;
    m_started = false;
    pause();
    deliver(LifecycleState::onPageStop);
}

void LifecycleObserverWidget::pause() {
    if (!m_resumed) return;
    m_resumed = false;
    deliver(LifecycleState::onPagePause);
}

void LifecycleObserverWidget::resume() {
    if (m_resumed) return;
    m_resumed = true;
    deliver(LifecycleState::onPageResume);
}

void LifecycleObserverWidget::checkStart() {
    if (pagingAllows()) start();
}
void LifecycleObserverWidget::checkStop() {
    if (pagingAllows()) stop();
}
void LifecycleObserverWidget::checkPause() {
    if (m_started) pause();
}
void LifecycleObserverWidget::checkResume() {
    // A page stopped by paging stays stopped; only a started one, or one whose start was deferred
    // by a cover, reacts.
    if (m_started)
        resume();
    else if (m_startDeferred)
        start();
}
