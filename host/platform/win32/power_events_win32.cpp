/*
 * Runs a background thread that listens for Windows power broadcasts and calls onResume when the
 * machine wakes. startPowerWatch moves the callbacks into the thread, where watch registers a
 * class, creates a hidden window and pumps messages until a stop is requested or WM_QUIT arrives.
 * The window is given a pointer to the callbacks at creation, and powerProc reads it back on a
 * broadcast. Both callbacks run on that thread.
 */
#include "host/platform/power_events.h"

#include "host/platform/win32/win32_util.h"

#include <stop_token>
#include <thread>

namespace velunar::platform {

namespace {

LRESULT CALLBACK powerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE still goes on to DefWindowProcW, whose TRUE lets the creation of the window
    // continue.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (msg == WM_POWERBROADCAST) {
        auto* watch = reinterpret_cast<PowerWatch*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (wp == PBT_APMRESUMESUSPEND && watch && watch->onResume) watch->onResume();
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// The window keeps the address of w, so w has to outlive it: each exit after creation destroys the
// window first.
void watch(PowerWatch w, std::stop_token stop) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = powerProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"PowerMonitorClass";
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
    // Registered once per process; a second watch reuses the class.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        if (w.onFailure) w.onFailure(PowerWatchFailure::ClassRegistration);
        return;
    }
    // A top-level window that is never shown: message-only windows get no broadcasts.
    HWND hwnd =
        ::CreateWindowExW(0, L"PowerMonitorClass", L"Power Monitor", 0, 0, 0, 0, 0, nullptr, nullptr, instance, &w);
    if (!hwnd) {
        if (w.onFailure) w.onFailure(PowerWatchFailure::WindowCreation);
        return;
    }
    // Waits for messages in short slices, so a stop from the owner is seen promptly.
    MSG msg;
    while (!stop.stop_requested()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        // Broadcasts are sent, not posted, so powerProc gets them inside this call.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::DestroyWindow(hwnd);
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::DestroyWindow(hwnd);
}

}  // namespace

std::jthread startPowerWatch(PowerWatch w) {
    return std::jthread([w = std::move(w)](std::stop_token stop) mutable { watch(std::move(w), stop); });
}

}  // namespace velunar::platform
