#pragma once
// A broadcast bus of arbitrary event values. Delivery is asynchronous: listeners get an
// event after the publisher's current step of the event loop, and only listeners that were
// subscribed when it was published and are still subscribed then.

#include <QObject>
#include <QPointer>

#include <any>
#include <functional>
#include <memory>
#include <vector>

class EventBus;

// A handle to one subscription; copies share it. Dropping the handle does not cancel.
class EventSubscription final {
public:
    EventSubscription() = default;
    void cancel();
    bool isActive() const;

private:
    friend class EventBus;
    struct State {
        std::function<void(const std::any&)> onEvent;
        QPointer<QObject> context;
        bool hasContext = false;
        bool active = true;
        bool alive() const { return active && (!hasContext || context); }
    };
    explicit EventSubscription(std::shared_ptr<State> s) : m_state(std::move(s)) {}
    std::shared_ptr<State> m_state;
};

class EventBus final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Events of exactly type E. A subscription with a context ends when the context is deleted.
    template <class E>
    EventSubscription observeEvent(QObject* context, std::function<void(const E&)> onEvent) {
        return listen(context, [fn = std::move(onEvent)](const std::any& event) {
            if (const E* e = std::any_cast<E>(&event)) fn(*e);
        });
    }
    // Every event.
    EventSubscription observeAll(QObject* context, std::function<void(const std::any&)> onEvent) {
        return listen(context, std::move(onEvent));
    }

    // Ignored once the bus is closed.
    template <class E>
    void dispatchEvent(E event) {
        post(std::any(std::move(event)));
    }

    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }
    int listenerCount() const;

private:
    EventSubscription listen(QObject* context, std::function<void(const std::any&)> onEvent);
    void post(std::any event);

    std::vector<std::shared_ptr<EventSubscription::State>> m_subscriptions;
    bool m_closed = false;
};

// The process-wide bus of sign-in, sign-out and language changes.
class GlobalEventBus final {
public:
    GlobalEventBus() = delete;
    static EventBus& instance();

    template <class E>
    static EventSubscription observeEvent(QObject* context, std::function<void(const E&)> onEvent) {
        return instance().observeEvent<E>(context, std::move(onEvent));
    }
    template <class E>
    static void dispatchEvent(E event) {
        instance().dispatchEvent(std::move(event));
    }
};

// Sign-in or registration finished; flag is its outcome.
struct LoginEvent {
    bool flag = false;
};
struct LogoutEvent {};
struct LanguageEvent {};
