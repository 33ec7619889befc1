#include "tests/support/build_paths.h"
#include "tests/support/host_test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace velunar::test {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        m_path = fs::temp_directory_path() / ("velunar-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a name that is already taken, so a collision draws a
        // new number and two tests never share a folder.
        if (fs::create_directory(m_path, ec)) break;
    }
}

TempDir::~TempDir() {
    // The error_code forms keep file system errors from throwing out of a destructor.
    std::error_code ec;
    // Read-only leftovers would stop the removal on Windows.
    for (auto it = fs::recursive_directory_iterator(m_path, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> readLines(const std::string& path) {
    const std::string text = readText(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Only CR LF ends a line: "a\r\n\r\nb\n" gives "a", "" and "b\n". A file that ends in CR
        // LF adds no empty last line.
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> logMessages(const std::string& logFile) {
    std::vector<std::string> out;
    for (const auto& line : readLines(logFile)) {
        // Cuts at the first "] " only, so "[INFO 12:00] x] y" gives "x] y". A line without it is
        // kept whole, which keeps the indexes equal to those of readLines().
        const auto pos = line.find("] ");
        out.push_back(pos == std::string::npos ? line : line.substr(pos + 2));
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return indexOf(lines, text) >= 0;
}

int indexOf(const std::vector<std::string>& lines, const std::string& text, int from) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::string devcorePath() {
    return buildpaths::devcoreBin();
}

void installCore(const std::string& hostFolder, const std::string& behaviourJson) {
    const fs::path core = fs::path(hostFolder) / "core";
    fs::create_directories(core);
#ifdef _WIN32
    fs::copy_file(devcorePath(), core / "velunar-core.exe", fs::copy_options::overwrite_existing);
#else
    // Unlike the copy above, this throws when the name already exists, so a host folder gets its
    // core once.
    fs::create_symlink(devcorePath(), core / "velunar-core");
#endif
    if (!behaviourJson.empty()) writeText((core / "devcore.json").string(), behaviourJson);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is looked at before the clock, so even a limit of zero gives it one look,
        // and it gets another after the last sleep.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool processAlive(unsigned long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return alive;
#else
    // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
    // passes, so the state is read from /proc as well.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the end. In "42 (a) b) Z 1" the state is two characters after the last ')'.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
#endif
}

}  // namespace velunar::test

namespace velunar::test {

namespace {
void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so there nullopt and an empty string have
    // the same effect.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
    // The old value is copied before the change, since setting the variable may invalidate the
    // pointer. A variable that was unset leaves m_old empty, and the destructor removes it again.
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    setEnv(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    setEnv(m_name, m_old);
}

}  // namespace velunar::test
