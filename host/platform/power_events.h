#pragma once
// Resume-from-suspend notifications on a thread of their own.

#include <functional>
#include <string>
#include <thread>

namespace velunar::platform {

enum class PowerWatchFailure { ClassRegistration, WindowCreation };

struct PowerWatch {
    std::function<void()> onResume;
    // Called when the system offers a watch but setting it up failed; never called where
    // the system has nothing to watch (no logind on the system bus, for instance).
    std::function<void(PowerWatchFailure)> onFailure;
    // D-Bus address to listen on instead of the system bus (ignored on Windows).
    std::string busAddress;
};

// Starts a thread that watches until it is asked to stop (or its bus goes). The caller owns
// it: destroying the returned thread stops the watch and joins it. An empty thread where the
// system has nothing to watch.
[[nodiscard]] std::jthread startPowerWatch(PowerWatch watch);

}  // namespace velunar::platform
