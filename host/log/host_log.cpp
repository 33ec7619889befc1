#include "host/log/host_log.h"

#include "host/platform/environment.h"
#include "host/platform/files.h"

#include <cstdio>

namespace velunar::host {

namespace {
// One lock for every log of the process: they may share a file.
std::recursive_mutex& logLock() {
    static std::recursive_mutex m;
    return m;
}
}  // namespace

HostLog::HostLog(std::string folder)
    : m_path(folder.empty() ? std::string() : platform::joinPath(folder, "vpn_log.txt")) {}

std::string HostLog::timestamp() {
    const std::tm tm = platform::localTimeNow();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string HostLog::body(int code, std::string_view message, std::string_view details) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "[E%04d] ", code);
    std::string out = prefix;
    out += message;
    if (!details.empty()) {
        out += " | ";
        out += details;
    }
    return out;
}

void HostLog::writeLine(const std::string& line) {
    std::lock_guard lock(logLock());
    if (m_path.empty()) return;
    // Opened per line in append mode and shared, so readers see each line whole.
    platform::appendShared(m_path, line + "\r\n");
}

void HostLog::info(std::string_view message) {
    std::string line = "[INFO " + timestamp() + "] ";
    line += message;
    writeLine(line);
}

void HostLog::entry(const char* prefix, const char* level, int code, std::string_view message,
                    std::string_view details) {
    const std::string b = body(code, message, details);
    writeLine(prefix + timestamp() + "] " + b);
    std::shared_ptr<const ErrorHook> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_hook;
    }
    if (!hook || !*hook) return;
    try {
        (*hook)(level, b);
    } catch (...) {
        // A failing hook must never break the caller's work.
    }
}

void HostLog::warn(int code, std::string_view message, std::string_view details) {
    entry("[WARN  ", "warning", code, message, details);
}

void HostLog::error(int code, std::string_view message, std::string_view details) {
    entry("[ERROR ", "error", code, message, details);
}

void HostLog::setHook(ErrorHook hook) {
    auto h = std::make_shared<const ErrorHook>(std::move(hook));
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(h);
}

HostLog& processLog() {
    // Never destroyed: worker threads may still log while the process ends.
    static HostLog* log = new HostLog(platform::hostFolder());
    return *log;
}

}  // namespace velunar::host
