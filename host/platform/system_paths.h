#pragma once
// System locations and process rights that only matter on some systems.

#include <optional>
#include <string>

namespace velunar::platform {

// The system's hosts file. `managed` is false where the host leaves it alone (Linux users
// keep their own mappings there); `path` is empty and `gle` set when it cannot be located.
struct HostsFileLocation {
    bool managed = false;
    std::string path;
    int gle = 0;
};
HostsFileLocation systemHostsFile();

// Turns the right to end processes the host did not start on or off. Failures are ignored.
// Held only around the start-up sweep: the host runs elevated for its whole life.
void setDebugPrivilege(bool enabled);
// True when the privilege is held and enabled (false where the system has none).
bool debugPrivilegeEnabled();

}  // namespace velunar::platform
