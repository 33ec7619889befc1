#pragma once
// A one-shot result that one coroutine can await without a signal or a timeout: the
// producer completes it, or completes it with the default value when it drops its last
// handle, so an awaiting coroutine is never left suspended for good.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tressel {

template <class T>
class Completer final {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;

        void complete(T v) {
            if (value) return;
            value = std::move(v);
            if (auto h = std::exchange(waiter, nullptr)) resumeLater(h);
        }
    };

    // Lives as long as some producer handle does; its end completes a pending state.
    struct Producer {
        explicit Producer(std::shared_ptr<State> s) : state(std::move(s)) {}
        Producer(const Producer&) = delete;
        Producer& operator=(const Producer&) = delete;
        std::shared_ptr<State> state;
        ~Producer() {
            if (state) state->complete(T{});
        }
    };

public:
    class Future {
    public:
        explicit Future(std::shared_ptr<State> s) : m_state(std::move(s)) {}
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { m_state->waiter = h; }
        T await_resume() { return std::move(*m_state->value); }

    private:
        std::shared_ptr<State> m_state;
    };

    Completer() : m_producer(std::make_shared<Producer>(std::make_shared<State>())) {}

    void complete(T value) const { m_producer->state->complete(std::move(value)); }
    bool isCompleted() const { return m_producer->state->value.has_value(); }
    // Await at most once.
    Future future() const { return Future(m_producer->state); }

private:
    // Resumed from the event loop, never inside the producer's own call stack.
    static void resumeLater(std::coroutine_handle<> h) {
        if (auto* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [h] { h.resume(); }, Qt::QueuedConnection);
        } else {
            h.resume();
        }
    }

    std::shared_ptr<Producer> m_producer;
};

}  // namespace tressel
