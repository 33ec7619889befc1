#pragma once
// Resume-from-suspend notifications on a thread of their own.

#include <functional>
#include <string>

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

// Starts a detached thread that watches for the rest of the process (or until its bus goes).
void startPowerWatch(PowerWatch watch);

}  // namespace velunar::platform
