#include "host/platform/dns_service.h"
#include "host/platform/system_paths.h"

#include <cerrno>

namespace velunar::platform {

// Linux resolves names without a service switch to flip.
struct ServiceStartSetting::Impl {};

bool ServiceStartSetting::applies() {
    return false;
}
ServiceStartSetting::ServiceStartSetting(Location location) : m_location(std::move(location)) {}
ServiceStartSetting::~ServiceStartSetting() = default;
long ServiceStartSetting::open() {
    return ENOSYS;
}
long ServiceStartSetting::read(uint32_t&) {
    return ENOSYS;
}
long ServiceStartSetting::write(uint32_t) {
    return ENOSYS;
}

// /etc/hosts belongs to the user on Linux and nothing in the core depends on it.
HostsFileLocation systemHostsFile() {
    return {};
}

void setDebugPrivilege(bool) {}

bool debugPrivilegeEnabled() {
    return false;
}

}  // namespace velunar::platform
