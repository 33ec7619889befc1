#pragma once
// Shared pieces of the host tests: temp folders, log reading, the stand-in core.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velunar::test {

namespace fs = std::filesystem;

// A fresh folder below the system's temp folder, removed again at the end.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::string sub(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Sets (or with nullopt removes) an environment variable until it goes out of scope.
class ScopedEnv final {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

// Lines of a CR LF text file; a line not ending in CR LF is returned with what it has.
std::vector<std::string> readLines(const std::string& path);
// Messages of the log lines, the "[LEVEL timestamp] " prefix removed.
std::vector<std::string> logMessages(const std::string& logFile);
bool contains(const std::vector<std::string>& lines, const std::string& text);
// Index of the first line containing `text` at or after `from`, or -1.
int indexOf(const std::vector<std::string>& lines, const std::string& text, int from = 0);

// The stand-in core as built, and a host folder with it as core/velunar-core.
std::string devcorePath();
void installCore(const std::string& hostFolder, const std::string& behaviourJson = {});

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// True while the process exists and has not ended (zombies count as ended).
bool processAlive(unsigned long pid);

}  // namespace velunar::test
