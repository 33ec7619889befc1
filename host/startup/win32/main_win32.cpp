// The Windows host without the UI engine: the start-up sequence, the hidden main window
// and the message loop, with the VPN functions exported. The engine's view and channel join
// it once the engine is built for Windows.
#include "host/startup/startup_platform.h"

#include "host/platform/environment.h"
#include "host/platform/win32/win32_util.h"
#include "host/system/system_preparation.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace startup = velunar::startup;
using velunar::platform::win32::narrow;
using velunar::platform::win32::widen;

namespace {

constexpr wchar_t kClass[] = L"TRESSEL_RUNNER_WIN32_WINDOW";
constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// From the system folder, once the DLL search is restricted: not imported, so no copy of
// dwmapi.dll beside the program is loaded before main runs.
HMODULE systemLibrary(const wchar_t* name) {
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void applyDarkModeRule(HWND hwnd) {
    const auto dark = startup::darkTitleBar(startup::readAppsUseLightTheme());
    if (!dark) return;
    using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    static const auto setAttribute = [] {
        HMODULE dwm = systemLibrary(L"dwmapi.dll");
        return dwm ? reinterpret_cast<SetAttributeFn>(::GetProcAddress(dwm, "DwmSetWindowAttribute")) : nullptr;
    }();
    if (!setAttribute) return;
    const BOOL value = *dark ? TRUE : FALSE;
    setAttribute(hwnd, kImmersiveDarkMode, &value, sizeof value);
}

unsigned dpiNear(POINT point) {
    // GetDpiForMonitor lives in shcore, which older systems lack.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto getDpi = [] {
        HMODULE shcore = systemLibrary(L"shcore.dll");
        return shcore ? reinterpret_cast<GetDpiForMonitorFn>(::GetProcAddress(shcore, "GetDpiForMonitor")) : nullptr;
    }();
    UINT x = 96, y = 96;
    if (getDpi) getDpi(::MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), 0 /* effective */, &x, &y);
    return x;
}

LRESULT CALLBACK mainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NCCREATE: {
        using EnableFn = BOOL(WINAPI*)(HWND);
        if (auto enable = reinterpret_cast<EnableFn>(
                ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling")))
            enable(hwnd);
        break;
    }
    case WM_DPICHANGED: {
        const auto* r = reinterpret_cast<const RECT*>(lp);
        ::SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyDarkModeRule(hwnd);
        return 0;
    case WM_COPYDATA:
        // A deep link from a second start; the app takes it over once the engine is here.
        return TRUE;
    case WM_DESTROY:
        // Closing the window ends the message loop.
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

HWND createMainWindow(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.lpszClassName = kClass;
    ::RegisterClassW(&wc);
    const startup::Rect r = startup::scaleForDpi({10, 10, 1280, 720}, dpiNear(POINT{10, 10}));
    // Never shown here: the app shows the window when it is ready.
    HWND hwnd = ::CreateWindowW(kClass, widen(startup::kMainWindowTitle).c_str(), WS_OVERLAPPEDWINDOW, r.x, r.y,
                                r.width, r.height, nullptr, nullptr, instance, nullptr);
    if (hwnd) applyDarkModeRule(hwnd);
    return hwnd;
}

std::vector<std::string> programArguments() {
    std::vector<std::string> out;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) out.push_back(narrow(argv[i]));
    if (argv) ::LocalFree(argv);
    return out;
}

}  // namespace

int main() {
    startup::restrictDllSearch();
    startup::enterHostFolder();

    const auto arguments = programArguments();
    if (startup::windowGate(startup::deepLinkIn(arguments))) return 0;
    if (startup::acquireInstanceMutex() == startup::MutexGate::AlreadyRunning) {
        startup::reportInstanceConflict("mutex", true);
        return 0;
    }
    {
        velunar::host::DebugPrivilegeScope privilege;  // only while sweeping
        startup::sweepStaleInstances(velunar::platform::executablePath());
        startup::sweepProcesses(startup::kCoreImage);
    }

    startup::prepareConsole();
    const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    const std::string folder = velunar::platform::hostFolder();
    startup::showSplash(velunar::platform::joinPath(folder.empty() ? "." : folder,
                                                    "data\\tressel_assets\\assets\\app\\launch_image.jpg"));

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    HWND hwnd = createMainWindow(instance);
    if (!hwnd) {
        if (com) ::CoUninitialize();
        return 1;
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ::UnregisterClassW(kClass, instance);
    if (com) ::CoUninitialize();
    return 0;
}
