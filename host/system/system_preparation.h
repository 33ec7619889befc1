#pragma once
// Puts the system's name resolution into the state the VPN core relies on: the DNS client
// service starts automatically and the hosts file redirects nothing.

#include "host/platform/dns_service.h"

#include <optional>
#include <string>

namespace velunar::host {

class HostLog;

class SystemPreparation final {
public:
    struct Options {
        // The registry value to keep at 2; tests point it at a key of their own.
        platform::ServiceStartSetting::Location dnsService;
        // A hosts file to rewrite instead of the system's.
        std::optional<std::string> hostsFile;
    };

    SystemPreparation(HostLog& log, Options options);
    explicit SystemPreparation(HostLog& log);

    // True when the service's start value is 2 afterwards.
    bool ensureDnsCacheAutoStart();
    // True when the hosts file was rewritten.
    bool clearHostsFile();

    static constexpr const char* kClearedHosts = "# Cleared by Velunar VPN\r\n";
    // Written next to the hosts file before it is cleared, so the user's entries survive.
    static std::string backupPathFor(const std::string& hostsFile);

private:
    bool rewriteHosts(const std::string& path);

    HostLog& m_log;
    Options m_options;
};

// The process's debug privilege, enabled while it lives (the start-up sweep) and disabled
// again after; nothing to do outside Windows.
class DebugPrivilegeScope final {
public:
    DebugPrivilegeScope();
    ~DebugPrivilegeScope();
    DebugPrivilegeScope(const DebugPrivilegeScope&) = delete;
    DebugPrivilegeScope& operator=(const DebugPrivilegeScope&) = delete;
};

}  // namespace velunar::host
