// Windows start-up operations: host folder, gates, sweeps, conflict report, console, theme.
#include "host/startup/startup_platform.h"

#include "host/platform/environment.h"
#include "host/platform/process.h"
#include "host/platform/win32/win32_util.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>

namespace velunar::startup {

using platform::win32::Handle;
using platform::win32::narrow;
using platform::win32::widen;

namespace {

// Ordinal and case-blind, so the user's locale has no say. Whole strings are compared: a bare file
// name does not match a full path, so callers must pass both sides in the same form.
bool sameImage(const std::string& a, const std::string& b) {
    const std::wstring wa = widen(a), wb = widen(b);
    return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                  TRUE)
           == CSTR_EQUAL;
}

struct WindowSearch {
    DWORD pid;
    bool found = false;
};

// Called by EnumWindows for one window after another, with lp pointing at the caller's
// WindowSearch. FALSE stops the enumeration at the first match, TRUE moves on to the next window.
BOOL CALLBACK findAnyWindow(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<WindowSearch*>(lp);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->pid) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

// Visible or not, any top-level window of the process counts.
bool hasTopLevelWindow(DWORD pid) {
    WindowSearch search{pid};
    ::EnumWindows(findAnyWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Ends a process with exit code 1 and waits up to 2 s for it; one that cannot be opened
// is left alone.
bool terminateByRule(DWORD pid) {
    Handle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
    // The wider rights can be refused where terminate alone is granted, so the narrower request
    // gets a second try.
    if (!h) h = Handle(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!h) return false;
    const bool ended = ::TerminateProcess(h.get(), 1) != 0;
    ::WaitForSingleObject(h.get(), 2000);
    return ended;
}

std::string fileNameOf(const std::string& path) {
    const auto pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

// An empty path or folder counts as failure before the current directory is touched.
bool enterHostFolder() {
    const std::string exe = platform::executablePath();
    const std::string folder = platform::folderOf(exe);
    return !exe.empty() && !folder.empty() && platform::setCurrentDirectory(folder);
}

std::optional<std::string> conflictFolder() {
    const std::string exe = platform::executablePath();
    if (exe.empty()) return std::nullopt;
    const std::string folder = platform::folderOf(exe);
    // A path with no folder part falls back to the current directory; only an unknown executable
    // path gives no folder at all.
    return folder.empty() ? std::string(".") : folder;
}

void reportInstanceConflict(const std::string& gate, bool showMessageBox) {
    // Without a folder the log files are skipped, but the message box below can still appear.
    if (const auto folder = conflictFolder())
        writeConflictReports(*folder, gate, conflictTimestamp(platform::localTimeNow()));
    if (showMessageBox) {
        ::MessageBoxW(nullptr, widen("Velunar 已经在运行。\n请在系统托盘中打开，或完全退出后再重新启动。").c_str(),
                      L"Velunar", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
    }
}

// Class and title only pick candidates; the window counts when its process runs from the same full
// image path. The search resumes after w, so a foreign window with the same class and title does
// not hide the real one behind it. Returns 0 when none fits.
std::uintptr_t findInstanceWindow(const std::string& image) {
    const std::wstring cls = widen(kMainWindowClass), title = widen(kMainWindowTitle);
    for (HWND w = ::FindWindowExW(nullptr, nullptr, cls.c_str(), title.c_str()); w;
         w = ::FindWindowExW(nullptr, w, cls.c_str(), title.c_str())) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) continue;
        // Room for the longest path Windows allows. The call takes the capacity in size and
        // returns the length without the terminator, hence the resize afterwards.
        std::wstring path(32768, L'\0');
        DWORD size = static_cast<DWORD>(path.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) continue;
        path.resize(size);
        // An empty image means the caller's own path is unknown, and then no window is accepted.
        if (!image.empty() && sameImage(narrow(path), image)) return reinterpret_cast<std::uintptr_t>(w);
    }
    return 0;
}

void restrictDllSearch() {
    // Looked up: older headers do not declare it.
    using SetDefaultFn = BOOL(WINAPI*)(DWORD);
    if (auto set = reinterpret_cast<SetDefaultFn>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))
        set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    ::SetDllDirectoryW(L"");  // the current directory out of the legacy search too
}

// True tells the caller that another instance has the window and this one should give way. The
// link is delivered before the window is brought forward, and a hung receiver holds this up for 2
// s at most.
bool windowGate(const std::optional<std::string>& deepLink) {
    HWND hwnd = reinterpret_cast<HWND>(findInstanceWindow(platform::executablePath()));
    if (!hwnd) return false;
    if (deepLink) {
        // The running instance's deep-link handler takes the link as UTF-8 in WM_COPYDATA.
        COPYDATASTRUCT data{};
        data.dwData = 0x4B4E4C56;  // "VLNK"
        // The terminating null is sent along, so the receiver can read the data as a C string.
        data.cbData = static_cast<DWORD>(deepLink->size() + 1);
        data.lpData = const_cast<char*>(deepLink->c_str());
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 2000, &result);
    }
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the length is set first.
    placement.length = sizeof placement;
    ::GetWindowPlacement(hwnd, &placement);
    // Maximized has its own branch because SW_SHOWNORMAL would shrink such a window to its normal
    // size.
    if (placement.showCmd == SW_SHOWMINIMIZED)
        ::ShowWindow(hwnd, SW_RESTORE);
    else if (placement.showCmd == SW_SHOWMAXIMIZED)
        ::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else
        ::ShowWindow(hwnd, SW_SHOWNORMAL);  // also brings back a window hidden in the tray
    ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetForegroundWindow(hwnd);
    // No message box here: the user already sees the running window come forward.
    reportInstanceConflict("window", false);
    return true;
}

MutexGate acquireInstanceMutex(const std::string& name) {
    // Full access for everyone, so instances in other sessions see it too.
    platform::win32::SecurityDescriptor sd(L"D:P(A;;GA;;;WD)");
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    // The mutex is not owned, since its existence alone marks a running instance. If the
    // descriptor could not be built, default security is used.
    HANDLE mutex = ::CreateMutexW(sd ? &sa : nullptr, FALSE, widen(name).c_str());
    if (!mutex) return MutexGate::Unavailable;
    // CreateMutexW also succeeds when the name exists and returns a handle to that mutex, so only
    // the last error tells the two cases apart. It has to be read before another system call can
    // change it.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return MutexGate::AlreadyRunning;
    }
    // Kept open for the life of the process on purpose; the system releases it at exit.
    return MutexGate::Acquired;
}

// Takes a full path or a bare name, as just the file name is compared with the process list. A
// failed listing returns 0, the same as finding nothing to end.
int sweepStaleInstances(const std::string& image) {
    std::vector<platform::ProcessEntry> all;
    if (platform::listProcesses(all) != platform::ProcessListStatus::Ok) return 0;
    const auto self = platform::currentProcessId();
    int ended = 0;
    for (const auto& p : all) {
        if (p.id == self || !sameImage(p.image, fileNameOf(image))) continue;
        // An instance with a window would have met the window gate; only windowless ones go.
        if (hasTopLevelWindow(p.id)) continue;
        if (terminateByRule(p.id)) ++ended;
    }
    return ended;
}

// Unlike the stale-instance sweep, this one ends matching processes even if they have windows, and
// compares the image name exactly as given.
int sweepProcesses(const std::string& image) {
    std::vector<platform::ProcessEntry> all;
    if (platform::listProcesses(all) != platform::ProcessListStatus::Ok) return 0;
    const auto self = platform::currentProcessId();
    int ended = 0;
    for (const auto& p : all) {
        if (p.id != self && sameImage(p.image, image) && terminateByRule(p.id)) ++ended;
    }
    return ended;
}

void prepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    // Started from a terminal, the process shares that console. Otherwise a new one is opened only
    // under a debugger, so a normal start shows no console window; the streams are redirected only
    // to a newly allocated console.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent() && ::AllocConsole()) {
        FILE* unused = nullptr;
        ::freopen_s(&unused, "CONOUT$", "w", stdout);
        ::freopen_s(&unused, "CONOUT$", "w", stderr);
    }
}

std::optional<uint32_t> readAppsUseLightTheme(const std::string& subKey) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes a value that is not a DWORD fail like a missing one, and both come
    // back as no value.
    if (::RegGetValueW(HKEY_CURRENT_USER, widen(subKey).c_str(), L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                       &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

}  // namespace velunar::startup
