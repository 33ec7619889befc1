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

// Lets the process end processes it did not start. Failures are ignored.
void enableDebugPrivilege();

}  // namespace velunar::platform
