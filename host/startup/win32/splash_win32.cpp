// The splash picture, drawn once through GDI+ into a borderless pop-up centred on the screen.
#include "host/startup/startup_platform.h"

#include "host/platform/win32/win32_util.h"

#include <windows.h>
// GDI+ wants min/max from somewhere; take the standard ones.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdio>
#include <memory>

namespace velunar::startup {

using platform::win32::widen;

namespace {

// GDI+ for the lifetime of one splash.
class GdiplusSession final {
public:
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusSession() {
        if (m_ok) Gdiplus::GdiplusShutdown(m_token);
    }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR m_token = 0;
    bool m_ok = false;
};

}  // namespace

void showSplash(const std::string& imagePath, std::chrono::milliseconds duration) {
    GdiplusSession gdiplus;
    std::printf("Image Path: %s\n", imagePath.c_str());
    std::fflush(stdout);
    // Declared after the session: the image goes before GDI+ shuts down.
    auto image = std::make_unique<Gdiplus::Bitmap>(widen(imagePath).c_str());
    const Gdiplus::Status status = image->GetLastStatus();
    if (status != Gdiplus::Ok) {
        std::fprintf(stderr, "Failed to load splash image. Status: %d\n", static_cast<int>(status));
        return;
    }
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    const Size size =
        splashSize(static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()), screenHeight);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.lpszClassName = L"SplashWindowClass";
    ::RegisterClassW(&wc);
    HWND hwnd = ::CreateWindowExW(0, L"SplashWindowClass", L"", WS_POPUP | WS_VISIBLE, (screenWidth - size.width) / 2,
                                  (screenHeight - size.height) / 2, size.width, size.height, nullptr, nullptr, instance,
                                  nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "Failed to create splash screen window.\n");
        return;
    }
    if (HDC dc = ::GetDC(hwnd)) {
        Gdiplus::Graphics graphics(dc);
        graphics.DrawImage(image.get(), 0, 0, size.width, size.height);
        ::ReleaseDC(hwnd, dc);
    }
    // The thread does nothing else meanwhile: the splash is the start-up's only work.
    ::Sleep(static_cast<DWORD>(duration.count()));
    ::DestroyWindow(hwnd);
}

}  // namespace velunar::startup
