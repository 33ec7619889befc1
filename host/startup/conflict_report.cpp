#include "host/startup/conflict_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace velunar {

std::string conflictTimestamp(std::time_t now) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string conflictLogLine(const std::string& gate, const std::string& timestamp) {
    return timestamp + " [WARN] single-instance conflict, gate=" + gate + ", another instance running, exiting";
}

std::string conflictPendingLine(const std::string& gate, const std::string& timestamp) {
    nlohmann::ordered_json j;
    j["code"] = "E_SINGLE_INSTANCE";
    j["message"] = "single-instance conflict";
    j["gate"] = gate;
    j["ts"] = timestamp;
    return j.dump();
}

namespace {
void appendLine(const std::string& path, const std::string& line) {
    // Binary mode so the line break is CR LF on every system.
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) return;
    out << line << "\r\n";
}
}  // namespace

void writeInstanceConflict(const std::string& hostFolder, const std::string& gate, std::time_t now) {
    if (hostFolder.empty()) return;
    const std::string ts = conflictTimestamp(now);
    appendLine(hostFolder + "/vpn_log.txt", conflictLogLine(gate, ts));
    appendLine(hostFolder + "/sentry_pending.log", conflictPendingLine(gate, ts));
}

}  // namespace velunar
