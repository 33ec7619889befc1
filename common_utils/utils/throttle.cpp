/*
 * Wraps an action so that it runs on the first call and then ignores calls while a shared flag is
 * off; a single-shot timer turns the flag on again.
 */
#include "common_utils/utils/throttle.h"

#include <QTimer>

#include <memory>

std::function<void()> throttle(std::function<void()> action, std::chrono::milliseconds interval) {
    struct State {
        std::function<void()> action;
        bool enabled = true;
    };
    auto state = std::make_shared<State>(State{std::move(action), true});
    return [state, interval] {
        if (!state->enabled) return;
        // Cleared before the action runs, so a call made from inside the action is dropped too.
        state->enabled = false;
        // Precise: a coarse timer may end the pause up to 5 % early.
        QTimer::singleShot(interval, Qt::PreciseTimer, [weak = std::weak_ptr<State>(state)] {
            if (auto s = weak.lock()) s->enabled = true;
        });
        if (state->action) state->action();
    };
}
