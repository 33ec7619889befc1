/*
 * Sets the DNS client service to automatic start and replaces the hosts file with a single marker
 * line, after copying its earlier content aside. The two operations are independent; each logs its
 * own failures with the system's error code and reports the outcome as a bool. Clearing first
 * settles on a path, from the options or from the system, and then hands it to the rewrite, which
 * gives up at the first failed step. A separate scope object switches the process's debug
 * privilege on and off.
 */
#include "host/system/system_preparation.h"

#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/system_paths.h"

#include <nlohmann/json.hpp>

namespace velunar::host {

namespace {
// Log details are small JSON objects.
std::string details(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string statusDetails(long status) {
    return details({{"status", status}});
}
std::string gleDetails(int gle) {
    return details({{"gle", gle}});
}
}  // namespace

SystemPreparation::SystemPreparation(HostLog& log, Options options) : m_log(log), m_options(std::move(options)) {}
SystemPreparation::SystemPreparation(HostLog& log) : SystemPreparation(log, Options{}) {}

bool SystemPreparation::ensureDnsCacheAutoStart() {
    // Where the setting does not exist there is nothing to do, and that counts as success.
    if (!platform::ServiceStartSetting::applies()) return true;
    platform::ServiceStartSetting key(m_options.dnsService);
    if (const long status = key.open(); status != 0) {
        m_log.error(4002, "RegOpenKeyEx failed on Services\\Dnscache", statusDetails(status));
        return false;
    }
    uint32_t value = 0;
    // A failed read is only a warning: control goes on to the write, which can still create or
    // correct the value. A value that is already 2, automatic start, returns without writing.
    if (const long status = key.read(value); status != 0) {
        m_log.warn(4002, "RegQueryValueEx 'Start' failed", statusDetails(status));
    } else if (value == 2) {
        return true;
    }
    if (const long status = key.write(2); status != 0) {
        m_log.error(4002, "RegSetValueEx 'Start'=2 failed", statusDetails(status));
        return false;
    }
    return true;
}

std::string SystemPreparation::backupPathFor(const std::string& hostsFile) {
    return hostsFile + ".velunar-backup";
}

bool SystemPreparation::clearHostsFile() {
    std::string path;
    if (m_options.hostsFile) {
        path = *m_options.hostsFile;
    } else {
        const auto system = platform::systemHostsFile();
        // A system whose hosts file is not managed here also reports success, with nothing
        // touched.
        if (!system.managed) return true;
        if (system.path.empty()) {
            m_log.error(4004, "GetWindowsDirectory failed while locating hosts file", gleDetails(system.gle));
            return false;
        }
        path = system.path;
    }
    return rewriteHosts(path);
}

bool SystemPreparation::rewriteHosts(const std::string& path) {
    int gle = 0;
    const auto attributes = platform::fileAttributes(path, gle);
    if (!attributes) {
        m_log.warn(4003, "hosts file not found (GetFileAttributesW returned INVALID_FILE_ATTRIBUTES)", gleDetails(gle));
        return false;
    }
    // A read-only file would refuse to open for writing, so the attribute has to go first. It is
    // not put back afterwards.
    if (attributes->readOnly) {
        if (!platform::clearReadOnly(path, gle)) {
            m_log.error(4003, "SetFileAttributesW failed to remove READONLY on hosts", gleDetails(gle));
            return false;
        }
        m_log.info("clearHostsFile: removed readonly attribute");
    }

    platform::FileError openError;
    // The same open file serves the read and the later replacement, so a file that cannot be
    // written is found out before a backup is made.
    auto file = platform::UpdatableFile::open(path, openError);
    if (!file) {
        m_log.info("clearHostsFile: failed to open for write, errno=" + std::to_string(openError.errnoValue)
                   + " win32=" + std::to_string(openError.gle));
        m_log.error(4003, "_wfopen_s failed to open hosts file for write",
                    details({{"errno", openError.errnoValue}, {"gle", openError.gle}}));
        return false;
    }

    // The user's own entries are kept in a copy before the file is cleared; a file that
    // holds only our line already has nothing worth keeping (and must not overwrite the copy).
    std::string previous;
    const std::string backup = backupPathFor(path);
    int error = 0;
    if (!file->readAll(previous)) {
        m_log.error(4003, "clearHostsFile: failed to read hosts file for backup",
                    gleDetails(platform::lastSystemError()));
        return false;
    }
    // A failed backup returns here, before the hosts file has been changed.
    if (previous != kClearedHosts && !platform::writeFile(backup, previous, error)) {
        m_log.error(4003, "clearHostsFile: failed to back up hosts file to " + backup, gleDetails(error));
        return false;
    }
    if (!file->replaceContent(kClearedHosts)) {
        m_log.error(4003, "clearHostsFile: failed to write hosts file", gleDetails(platform::lastSystemError()));
        return false;
    }
    m_log.info("clearHostsFile: hosts file cleared successfully");
    return true;
}

DebugPrivilegeScope::DebugPrivilegeScope() {
    platform::setDebugPrivilege(true);
}

// The privilege is switched off whatever it was before, so an inner scope would end it for an
// outer one too.
DebugPrivilegeScope::~DebugPrivilegeScope() {
    platform::setDebugPrivilege(false);
}

}  // namespace velunar::host
