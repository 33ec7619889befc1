#include "host/startup/host_wiring.h"

namespace velunar {

void installHostPlatform(HostOptions& options) {
    (void)options;
}

}  // namespace velunar
