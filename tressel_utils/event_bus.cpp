#include "tressel_utils/event_bus.h"

#include <algorithm>

void EventSubscription::cancel() {
    if (m_state) {
        m_state->active = false;
        m_state->onEvent = nullptr;  // drop captured state now, not when the bus prunes
    }
}

bool EventSubscription::isActive() const {
    return m_state && m_state->alive();
}

EventSubscription EventBus::listen(QObject* context, std::function<void(const std::any&)> onEvent) {
    auto state = std::make_shared<EventSubscription::State>();
    state->onEvent = std::move(onEvent);
    state->context = context;
    state->hasContext = context != nullptr;
    std::erase_if(m_subscriptions, [](const auto& s) { return !s->alive(); });
    m_subscriptions.push_back(state);
    return EventSubscription(std::move(state));
}

int EventBus::listenerCount() const {
    return int(std::count_if(m_subscriptions.begin(), m_subscriptions.end(), [](const auto& s) { return s->alive(); }));
}

void EventBus::post(std::any event) {
    if (m_closed) return;
    // The recipients are the listeners of this moment; later subscribers miss this event.
    std::vector<std::shared_ptr<EventSubscription::State>> recipients;
    for (const auto& s : m_subscriptions) {
        if (s->alive()) recipients.push_back(s);
    }
    if (recipients.empty()) return;
    QMetaObject::invokeMethod(
        this,
        [recipients = std::move(recipients), event = std::move(event)] {
            for (const auto& s : recipients) {
                // Cancelled or context gone since publishing: nothing.
                if (!s->alive() || !s->onEvent) continue;
                auto fn = s->onEvent;  // the listener may cancel itself while running
                fn(event);
            }
        },
        Qt::QueuedConnection);
}

EventBus& GlobalEventBus::instance() {
    static EventBus* bus = new EventBus;  // lives for the process
    return *bus;
}
