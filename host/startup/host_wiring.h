#pragma once
// Fills the start-up options with the host's platform pieces: the process sweeps and the
// VPN channel handler.

#include "host/startup/host_startup.h"

#include <string>

namespace velunar {

void installHostPlatform(HostOptions& options);

// Terminates other processes of our own image and every leftover core (by image name).
void sweepStaleProcesses(const std::string& ownImage, const std::string& coreImage);

}  // namespace velunar
