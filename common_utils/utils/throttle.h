#pragma once
// Guards submit buttons against repeated presses: the action runs at once, then calls are
// dropped until the interval has passed.

#include <chrono>
#include <functional>

std::function<void()> throttle(std::function<void()> action,
                               std::chrono::milliseconds interval = std::chrono::seconds(3));
