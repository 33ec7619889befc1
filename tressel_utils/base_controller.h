#pragma once
// The controller side of every screen: notification by text ids, page lifecycle hooks and
// event-bus subscriptions, layered in that order. Widget-free, so controllers are testable
// without a screen.

#include "tressel_utils/event_bus.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// One notifiable id and its counter: 0 when registered, then 1, 2, ..., 11, 1, ...
struct SelectorTag {
    QString id;
    int tag = 0;

    void increasedTag() { tag = tag > 10 ? 1 : tag + 1; }
};

class NotifyMixin : public QObject {
    Q_OBJECT
public:
    explicit NotifyMixin(QObject* parent = nullptr);

    bool isDisposed() const { return m_disposed; }

    // A fresh tag (0) for each id, replacing any earlier one.
    void registerIds(const QStringList& ids);
    void notifySingleListener(const QString& id);
    void notifyMultiListeners(const QStringList& ids);
    // Sum of the tags of ids; an unregistered id counts 0.
    int getMultiIdValue(const QStringList& ids) const;
    bool isRegistered(const QString& id) const { return m_selectors.contains(id); }

    // The plain notification of every listener; nothing once disposed.
    void notifyListeners();
    // fn runs on every notification while context lives and the controller is not disposed.
    QMetaObject::Connection addListener(QObject* context, std::function<void()> fn);

    // After this every notification is a no-op and listeners are released.
    virtual void dispose();

Q_SIGNALS:
    void listenersNotified();

private:
    void notifyOrDefer();

    QHash<QString, SelectorTag> m_selectors;
    bool m_disposed = false;
};

enum class LifecycleState {
    onPageInit,
    onPageContextReady,
    onPagePostFrame,
    onPageStart,
    onPageResume,
    onPagePause,
    onPageStop,
    onPageEnterAnimationEnd,
    onPageLeaveAnimationEnd,
    onPageDispose,
    onAppResume,
    onAppPause,
};

const char* lifecycleStateName(LifecycleState state);

class LifecycleMixin : public NotifyMixin {
    Q_OBJECT
public:
    using NotifyMixin::NotifyMixin;

    LifecycleState lifecycleState() const { return m_lifecycleState; }
    // Records the state, then calls its hook (resume, pause, stop and the animation ends have none).
    void onLifecycleChanged(LifecycleState state, const QString& routeName = QString(),
                            const QVariant& arguments = QVariant());

    // The ids this controller's views may observe.
    virtual QStringList shouldNotifyIds() const { return {}; }

    // Overrides call this too, so the ids get registered.
    virtual void onPageInit() { registerIds(shouldNotifyIds()); }
    virtual void onPageContextReady(const QString& routeName, const QVariant& arguments) {
        Q_UNUSED(routeName);
        Q_UNUSED(arguments);
    }
    virtual void onPagePostFrame() {}
    virtual void onPageStart() {}
    virtual void onPageDispose() {}
    virtual void onAppResume() {}
    virtual void onAppPause() {}

Q_SIGNALS:
    void lifecycleStateChanged(LifecycleState state);

private:
    LifecycleState m_lifecycleState = LifecycleState::onPageInit;
};

class EventBusMixin : public LifecycleMixin {
    Q_OBJECT
public:
    using LifecycleMixin::LifecycleMixin;

    // Events of type E from the global bus until dispose.
    template <class E>
    void observeEvent(std::function<void(const E&)> onEvent) {
        if (isDisposed()) return;
        m_subscriptions.push_back(GlobalEventBus::observeEvent<E>(this, std::move(onEvent)));
    }

    void dispose() override;

private:
    std::vector<EventSubscription> m_subscriptions;
};

// Base of every screen controller. Created with its page, disposed and deleted with it;
// coroutines of subclasses follow the QPointer guard rule because of that.
class BaseController : public EventBusMixin {
    Q_OBJECT
public:
    using EventBusMixin::EventBusMixin;
};
