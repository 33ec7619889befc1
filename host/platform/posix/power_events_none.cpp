#include "host/platform/power_events.h"

namespace velunar::platform {

// Built without D-Bus: there is no resume signal to listen to.
std::jthread startPowerWatch(PowerWatch) {
    return {};
}

}  // namespace velunar::platform
