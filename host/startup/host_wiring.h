#pragma once
// Fills the start-up options with the host's platform pieces: the process sweeps and the
// VPN channel handler.

#include "host/startup/host_startup.h"

namespace velunar {

void installHostPlatform(HostOptions& options);

}  // namespace velunar
