#pragma once
// The host's one VPN session, used by the exported functions and the channel.

#include "host/session/session.h"

#include <memory>

namespace velunar::host {

// Created on first use with the host's folder, the process log and the system's own
// hosts file and DNS setting; lives until the process ends.
std::shared_ptr<Session> processSession();

}  // namespace velunar::host
