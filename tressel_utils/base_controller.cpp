/*
 * Implements controller notification, lifecycle dispatch and the release of event subscriptions. A
 * notification by id first bumps the counters of registered ids, then signals the listeners, who
 * can compare counter sums to see whether their ids were touched. If a frame is being built, the
 * signal waits until its build work is over. Disposal runs from the event subscriptions down to
 * the listeners, and notifications stay silent afterwards.
 */
#include "tressel_utils/base_controller.h"

#include "tressel_utils/frame_scheduler.h"

NotifyMixin::NotifyMixin(QObject* parent) : QObject(parent) {}

void NotifyMixin::registerIds(const QStringList& ids) {
    for (const QString& id : ids) m_selectors.insert(id, SelectorTag{id, 0});
}

void NotifyMixin::notifySingleListener(const QString& id) {
    if (m_disposed) return;
    // An unregistered id changes no counter, but the listeners are still notified.
    if (auto it = m_selectors.find(id); it != m_selectors.end()) it->increasedTag();
    notifyOrDefer();
}

void NotifyMixin::notifyMultiListeners(const QStringList& ids) {
    // An empty list notifies nobody; a longer one bumps each registered id and then notifies once
    // for the whole list.
    if (m_disposed || ids.isEmpty()) return;
    for (const QString& id : ids) {
        if (auto it = m_selectors.find(id); it != m_selectors.end()) it->increasedTag();
    }
    notifyOrDefer();
}

// With tags 11 and 3 the sum is 14; notifying the first id wraps its tag to 1 and the sum becomes
// 4. An id listed twice is counted twice.
int NotifyMixin::getMultiIdValue(const QStringList& ids) const {
    int sum = 0;
    for (const QString& id : ids) {
        if (auto it = m_selectors.constFind(id); it != m_selectors.constEnd()) sum += it->tag;
    }
    return sum;
}

void NotifyMixin::notifyListeners() {
    if (m_disposed) return;
    Q_EMIT listenersNotified();
}

QMetaObject::Connection NotifyMixin::addListener(QObject* context, std::function<void()> fn) {
    if (m_disposed) return {};
    return connect(this, &NotifyMixin::listenersNotified, context, std::move(fn));
}

void NotifyMixin::notifyOrDefer() {
    auto& frames = FrameScheduler::instance();
    // Listeners rebuild views; not while a frame is being built.
    if (frames.isBuilding()) {
        // Deferred calls are not merged: two during one build give two notifications after it.
        // notifyListeners() checks for disposal again, so a controller disposed in between stays
        // silent.
        frames.addPostFrameCallback(this, [this] { notifyListeners(); });
    } else {
        notifyListeners();
    }
}

void NotifyMixin::dispose() {
    m_disposed = true;
    // From here on getMultiIdValue() returns 0 for whatever ids it is given.
    m_selectors.clear();
    disconnect(this, &NotifyMixin::listenersNotified, nullptr, nullptr);
}

const char* lifecycleStateName(LifecycleState state) {
    switch (state) {
    case LifecycleState::onPageInit:
        return "onPageInit";
    case LifecycleState::onPageContextReady:
        return "onPageContextReady";
    case LifecycleState::onPagePostFrame:
        return "onPagePostFrame";
    case LifecycleState::onPageStart:
        return "onPageStart";
    case LifecycleState::onPageResume:
        return "onPageResume";
    case LifecycleState::onPagePause:
        return "onPagePause";
    case LifecycleState::onPageStop:
        return "onPageStop";
    case LifecycleState::onPageEnterAnimationEnd:
        return "onPageEnterAnimationEnd";
    case LifecycleState::onPageLeaveAnimationEnd:
        return "onPageLeaveAnimationEnd";
    case LifecycleState::onPageDispose:
        return "onPageDispose";
    case LifecycleState::onAppResume:
        return "onAppResume";
    case LifecycleState::onAppPause:
        return "onAppPause";
    }
    return "?";
}

void LifecycleMixin::onLifecycleChanged(LifecycleState state, const QString& routeName, const QVariant& arguments) {
    // State and signal come before the hook, so listeners of lifecycleStateChanged run before the
    // controller's own reaction.
    m_lifecycleState = state;
    Q_EMIT lifecycleStateChanged(state);
    switch (state) {
    case LifecycleState::onPageInit:
        onPageInit();
        break;
    case LifecycleState::onPageContextReady:
        onPageContextReady(routeName, arguments);
        break;
    case LifecycleState::onPagePostFrame:
        onPagePostFrame();
        break;
    case LifecycleState::onPageStart:
        onPageStart();
        break;
    case LifecycleState::onPageDispose:
        onPageDispose();
        break;
    case LifecycleState::onAppResume:
        onAppResume();
        break;
    case LifecycleState::onAppPause:
        onAppPause();
        break;
    default:
        break;
    }
}

void EventBusMixin::dispose() {
    // Dropping the handles would not end the subscriptions, so each is cancelled first. Events
    // already posted but not yet delivered are then skipped too.
    for (auto& s : m_subscriptions) s.cancel();
    m_subscriptions.clear();
    LifecycleMixin::dispose();
}
