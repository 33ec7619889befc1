#include "host/platform/environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace velunar::platform {

char pathSeparator() {
    return '/';
}

std::string executablePath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string hostFolder() {
    return folderOf(executablePath());
}

std::string currentDirectory() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return {};
    return buf;
}

bool setCurrentDirectory(const std::string& folder) {
    return ::chdir(folder.c_str()) == 0;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> defaultRuntimeRoot() {
    return environmentVariable("XDG_RUNTIME_DIR");
}

std::string handoffFolder(const std::string& runtimeRoot) {
    return joinPath(runtimeRoot, "velunar");
}

std::string coreExecutableName() {
    return "velunar-core";
}

std::tm localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return tm;
}

int lastSystemError() {
    return errno;
}

std::string systemErrorText(int code) {
    char buf[256];
    // GNU strerror_r may return a static text instead of filling buf.
    const char* text = ::strerror_r(code, buf, sizeof buf);
    return text ? text : "";
}

}  // namespace velunar::platform
