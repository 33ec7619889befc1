#include "host/platform/environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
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

namespace {

// An existing folder of our own (not a link to one).
bool ownFolder(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The folder, created 0700 when missing; refused when it is not ours, and closed to others
// when it is ours but open (as Qt does with its runtime folder).
bool privateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (!ownFolder(path, st)) return false;
    return (st.st_mode & 0077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

std::optional<std::string> homeFolder() {
    if (auto home = environmentVariable("HOME"); home && !home->empty() && home->front() == '/') return home;
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> defaultRuntimeRoot() {
    // The session's runtime folder, when it is there and ours.
    if (auto runtime = environmentVariable("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && runtime->front() == '/') {
        struct stat st {};
        if (ownFolder(*runtime, st)) return runtime;
    }
    // Otherwise a private folder in the user's own cache: never a shared place such as /tmp,
    // where another user could create the folder first.
    std::string cache;
    if (auto xdg = environmentVariable("XDG_CACHE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        cache = *xdg;
    } else if (auto home = homeFolder()) {
        cache = joinPath(*home, ".cache");
    } else {
        return std::nullopt;
    }
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    const std::string folder = joinPath(cache, "velunar-runtime");
    if (!privateFolder(folder)) return std::nullopt;
    return folder;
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
