#pragma once
// Fills the start-up options with the host's platform pieces: the process sweeps and the
// VPN channel handler.

#include "host/startup/host_startup.h"

#include <string>

namespace velunar {

void installHostPlatform(HostOptions& options);

// Terminates other processes of our own image and every leftover core (by image name).
void sweepStaleProcesses(const std::string& ownImage, const std::string& coreImage);

// Removes a core configuration left in the hand-off folder by a host that was killed while
// starting a session (it holds the user's node credentials). Call only once no other
// instance can be starting one.
void removeLeftoverHandoff();

}  // namespace velunar
