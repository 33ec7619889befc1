#pragma once
// The host's coded log "vpn_log.txt" and its error hook. Every warning and error also goes
// to the hook, which the start-up points at the app.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velunar::host {

// (level, body): level is "error" or "warning"; body starts "[E" + code + "] ".
using ErrorHook = std::function<void(const std::string& level, const std::string& body)>;

class HostLog final {
public:
    // `folder` empty: no file is written (the hook still runs).
    explicit HostLog(std::string folder);

    void info(std::string_view message);
    void warn(int code, std::string_view message, std::string_view details = {});
    void error(int code, std::string_view message, std::string_view details = {});

    // Replaces the hook; it is called outside the log's lock on the logging thread.
    void setHook(ErrorHook hook);

    const std::string& filePath() const { return m_path; }

    static std::string body(int code, std::string_view message, std::string_view details);
    static std::string timestamp();

private:
    void writeLine(const std::string& line);
    void entry(const char* prefix, const char* level, int code, std::string_view message, std::string_view details);

    std::string m_path;
    std::mutex m_hookMutex;
    std::shared_ptr<const ErrorHook> m_hook;
};

// The host's own log next to its executable.
HostLog& processLog();

inline void logInfo(std::string_view message) {
    processLog().info(message);
}
inline void logWarn(int code, std::string_view message, std::string_view details = {}) {
    processLog().warn(code, message, details);
}
inline void logError(int code, std::string_view message, std::string_view details = {}) {
    processLog().error(code, message, details);
}
inline void setErrorHook(ErrorHook hook) {
    processLog().setHook(std::move(hook));
}

}  // namespace velunar::host
