/*
 * Turns a single-instance conflict into its timestamp, log line and pending line by passing the
 * work to the startup namespace; just the time zone conversion and the empty-folder check happen
 * here.
 */
#include "host/startup/conflict_report.h"

#include "host/startup/startup_platform.h"

namespace velunar {

std::string conflictTimestamp(std::time_t now) {
    std::tm tm{};
#ifdef _WIN32
    // localtime_s takes the result first and the time second, the reverse of localtime_r.
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return startup::conflictTimestamp(tm);
}

std::string conflictLogLine(const std::string& gate, const std::string& timestamp) {
    return startup::conflictLogLine(gate, timestamp);
}

std::string conflictPendingLine(const std::string& gate, const std::string& timestamp) {
    return startup::conflictReportLine(gate, timestamp);
}

void writeInstanceConflict(const std::string& hostFolder, const std::string& gate, std::time_t now) {
    if (hostFolder.empty()) return;
    startup::writeConflictReports(hostFolder, gate, conflictTimestamp(now));
}

}  // namespace velunar
