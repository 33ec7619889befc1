#pragma once
// Folders, environment and clock of the running host. Texts are UTF-8; the Win32 side
// converts at its calls.

#include <ctime>
#include <optional>
#include <string>

namespace velunar::platform {

// '\\' on Windows, '/' elsewhere.
char pathSeparator();
std::string joinPath(const std::string& folder, const std::string& name);

// Full path of the running executable; empty when the system cannot tell.
std::string executablePath();

// The part of `path` before its last '\\' or '/'; empty when it has neither.
std::string folderOf(const std::string& path);

// The folder of the running executable, or empty when it cannot be determined (on Windows
// also when the path is 260 characters or longer).
std::string hostFolder();

std::string currentDirectory();
bool setCurrentDirectory(const std::string& folder);

std::optional<std::string> environmentVariable(const std::string& name);

// Where the core's configuration is handed over: on Windows the system's program-data folder
// (asked of the system, not of the environment, which the user sets), on Linux the user's
// private runtime folder. Empty when there is none.
std::optional<std::string> defaultRuntimeRoot();

// The folder below a runtime root that holds the hand-off file.
std::string handoffFolder(const std::string& runtimeRoot);

// File name of the VPN core below the host's "core" folder.
std::string coreExecutableName();

std::tm localTimeNow();

// The calling thread's last system error (errno / GetLastError) and its text.
int lastSystemError();
std::string systemErrorText(int code);

}  // namespace velunar::platform
