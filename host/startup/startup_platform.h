#pragma once
// Start-up steps of the host that depend on the system, behind one facade: the rules shared
// by every system (splash size, DPI scaling, dark title bar, conflict report lines) and the
// operations the Windows start-up performs (host/startup/win32). No <windows.h> here.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace velunar::startup {

// --- Rules ------------------------------------------------------------------------------

struct Size {
    int width = 0;
    int height = 0;
};
// At most 0.7 of the screen's height, never larger than the image, keeping its aspect.
Size splashSize(int imageWidth, int imageHeight, int screenHeight);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Origin and size scaled by dpi / 96, fractions cut.
Rect scaleForDpi(const Rect& logical, unsigned dpi);

// The "AppsUseLightTheme" value (when it could be read) to a dark title bar or not.
std::optional<bool> darkTitleBar(std::optional<uint32_t> appsUseLightTheme);

// "%04d-%02d-%02d %02d:%02d:%02d" of the local time.
std::string conflictTimestamp(const std::tm& localTime);
// The two lines of a single-instance conflict, without their line breaks.
std::string conflictLogLine(const std::string& gate, const std::string& timestamp);
std::string conflictReportLine(const std::string& gate, const std::string& timestamp);
// Appends both lines (CR LF) to "vpn_log.txt" and "sentry_pending.log" in `folder`.
void writeConflictReports(const std::string& folder, const std::string& gate, const std::string& timestamp);

// The velunar: link among program arguments, if any.
std::optional<std::string> deepLinkIn(const std::vector<std::string>& arguments);

// --- Operations (Windows) ---------------------------------------------------------------

inline constexpr const char* kMainWindowClass = "TRESSEL_RUNNER_WIN32_WINDOW";
inline constexpr const char* kMainWindowTitle = "Velunar";
inline constexpr const char* kInstanceMutex = "Global\\VelunarAppMutex";
inline constexpr const char* kCoreImage = "velunar-core.exe";

// Makes the executable's folder the current directory when its path is usable.
bool enterHostFolder();

// The folder the conflict files go to: the executable's folder, "." when its path holds no
// separator, nothing when the path cannot be obtained.
std::optional<std::string> conflictFolder();

// Writes both conflict lines and, if asked, shows the conflict message box.
void reportInstanceConflict(const std::string& gate, bool showMessageBox);

// The window gate: finds the running instance's main window, hands it the deep link,
// shows it and brings it to the front. True when one was found. Only a window whose process
// runs our own program counts: any program can make a window of that class and title, and
// the link may carry a session token.
bool windowGate(const std::optional<std::string>& deepLink);
// The first top-level window with the main window's class and title whose process runs
// `image` (a full path, compared without case); 0 when there is none.
std::uintptr_t findInstanceWindow(const std::string& image);
// DLLs load from the system folder only (planted copies next to the program or in the
// current directory are never picked up). Call first thing.
void restrictDllSearch();

// The mutex gate. The handle of an acquired mutex stays open until the process ends.
enum class MutexGate { Acquired, AlreadyRunning, Unavailable };
MutexGate acquireInstanceMutex(const std::string& name = kInstanceMutex);

// Ends every other process of `image` (case-insensitive) that has no top-level window,
// and every other process of the core's image. Returns how many were ended.
int sweepStaleInstances(const std::string& image);
int sweepProcesses(const std::string& image);

// UTF-8 console output; a console of its own only under a debugger.
void prepareConsole();

// Shows the splash image for `duration` (not at all when it cannot be loaded).
void showSplash(const std::string& imagePath, std::chrono::milliseconds duration = std::chrono::milliseconds(3000));

// Reads "AppsUseLightTheme" under `subKey` of the current user.
std::optional<uint32_t> readAppsUseLightTheme(
    const std::string& subKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

}  // namespace velunar::startup
