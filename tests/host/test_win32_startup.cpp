// The Windows start-up against real processes: two instances of the host meet at the
// window gate and the mutex, stale instances and cores are swept, the splash has its size.
// Runs alone: the host's own core sweep would end the cores of other tests.
#include "host/startup/startup_platform.h"
#include "tests/support/build_paths.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

namespace s = velunar::startup;
namespace t = velunar::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A started program, ended at the latest when the test ends.
class Program final {
public:
    // The command line opens with the quoted program path, so a blank in the folder does not split
    // it. CreateProcessW may write into that buffer, hence the local string's own data. The
    // program runs in its own folder. If the launch fails, m_process stays null and started()
    // returns false.
    Program(const fs::path& exe, const std::wstring& arguments = L"") {
        std::wstring line = L"\"" + exe.wstring() + L"\" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const std::wstring folder = exe.parent_path().wstring();
        if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
            ::CloseHandle(pi.hThread);
            m_process = pi.hProcess;
            m_id = pi.dwProcessId;
        }
    }
    // A program still running is ended with code 9, so it can't be confused with the code 1 the
    // sweep test expects. Ending is asynchronous, so the wait of up to 5 seconds gives the process
    // time to let go of its executable before the folder, declared earlier in the test, is
    // destroyed.
    ~Program() {
        if (!m_process) return;
        if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process, 9);
            ::WaitForSingleObject(m_process, 5000);
        }
        ::CloseHandle(m_process);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return m_process != nullptr; }
    DWORD id() const { return m_id; }
    // A wait of zero milliseconds is a poll: WAIT_TIMEOUT means the process has not ended yet.
    bool running() const { return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it has not ended within `limit`.
    long exitCode(std::chrono::milliseconds limit) const {
        // Anything but a finished wait gives -1, including a failed wait on a null handle. Call it
        // after started() has been checked.
        if (::WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process, &code);
        return static_cast<long>(code);
    }

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// Carries the request into the enumeration callback and the answer back out through the LPARAM.
struct MainWindowSearch {
    DWORD pid;
    HWND found = nullptr;
};

// Called by EnumWindows for each top-level window. FALSE stops the enumeration at the first match,
// TRUE goes on to the next window.
BOOL CALLBACK findMainWindowOf(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<MainWindowSearch*>(lp);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // Room for 63 characters and the terminator. The class looked for has 27, so a longer name cut
    // off here can't match by accident.
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (owner == search->pid && std::wstring(cls) == L"TRESSEL_RUNNER_WIN32_WINDOW") {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Finds hidden windows too, which the tests need because the host leaves its window hidden.
// EnumWindows also returns FALSE when the callback stops it, so its result says nothing here; a
// null window means no match.
HWND mainWindowOf(DWORD pid) {
    MainWindowSearch search{pid};
    ::EnumWindows(findMainWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The copy's file name becomes the process's image name, which lets a test choose what the sweeps
// see.
fs::path copyAs(const std::string& from, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
    return folder / name;
}

// A stand-in core under another name: a windowless process that runs until it is ended.
std::wstring idleArguments(const t::TempDir& dir) {
    const std::string config = dir.sub("idle.json");
    t::writeText(config, "{\"devcore\":{\"marker\":\"never\"}}");
    return L"--config \"" + fs::path(config).wstring() + L"\"";
}

TEST(Win32Startup, SecondInstanceMeetsTheWindowGateAndTheFirstComesForward) {
    t::TempDir dir;
    const fs::path exe = copyAs(buildpaths::hostExe(), dir.path() / "app", "velunar.exe");
    Program first(exe);
    ASSERT_TRUE(first.started());
    HWND window = nullptr;
    // The second instance may start only once this window exists, because the log lines checked
    // below expect the conflict to be found at the window gate.
    ASSERT_TRUE(t::waitUntil([&] { return (window = mainWindowOf(first.id())) != nullptr; }, 20s));
    EXPECT_FALSE(::IsWindowVisible(window)) << "the host never shows its window itself";

    // The mutex of the running instance, seen from another process.
    EXPECT_EQ(s::acquireInstanceMutex(), s::MutexGate::AlreadyRunning);

    // The link makes this a start with something to hand over. It must leave with code 0, and the
    // first instance's window must have become visible by then.
    Program second(exe, L"velunar://open");
    EXPECT_EQ(second.exitCode(20s), 0);
    EXPECT_TRUE(::IsWindowVisible(window)) << "the first instance's window is shown";
    EXPECT_TRUE(first.running());

    // Both instances run from the same folder and share this log. A single line shows that the
    // second one wrote its conflict and the first one wrote nothing.
    const auto log = t::readLines((dir.path() / "app" / "vpn_log.txt").string());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        log[0],
        std::regex(
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[WARN\] single-instance conflict, gate=window, another instance running, exiting)")))
        << log[0];
    // The same conflict is also queued once as a pending report, naming the gate that caught it.
    const auto pending = t::readLines((dir.path() / "app" / "sentry_pending.log").string());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0].find("\"gate\":\"window\""), std::string::npos);

    // Closing the window ends the host normally.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.exitCode(20s), 0);
    // The process id makes the name unique to this run, so no other process should hold it and the
    // gate must report Acquired.
    EXPECT_EQ(s::acquireInstanceMutex("Local\\VelunarTestMutex" + std::to_string(::GetCurrentProcessId())),
              s::MutexGate::Acquired);
}

TEST(Win32Startup, StartSweepsWindowlessInstancesAndLeftoverCores) {
    t::TempDir dir;
    const std::wstring idle = idleArguments(dir);
    // Named like the host but without any window: a stale instance.
    Program stale(copyAs(t::devcorePath(), dir.path() / "stale", "probe.exe"), idle);
    // This core lies in a different folder from the host started below, so the sweep has to find
    // it without relying on the host's own folder.
    Program core(copyAs(t::devcorePath(), dir.path() / "left" / "core", "velunar-core.exe"), idle);
    ASSERT_TRUE(stale.started() && core.started());
    // Gives both programs time to fail on their own. Still running afterwards, their later exit
    // code 1 can be put down to the sweep and not to a bad start.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(stale.running() && core.running());

    // The host is copied as probe.exe to share its image name with the stale instance.
    Program host(copyAs(buildpaths::hostExe(), dir.path() / "host", "probe.exe"));
    HWND window = nullptr;
    ASSERT_TRUE(t::waitUntil([&] { return (window = mainWindowOf(host.id())) != nullptr; }, 20s));
    // Code 1 is what the sweep ends a process with; a program stopped by its destructor would show
    // 9.
    EXPECT_EQ(stale.exitCode(5s), 1);
    EXPECT_EQ(core.exitCode(5s), 1);

    // Another windowless one goes, the host with its hidden window stays.
    Program later(copyAs(t::devcorePath(), dir.path() / "later", "probe.exe"), idle);
    std::this_thread::sleep_for(500ms);
    // The folder does not exist and the name is in capitals, so the match goes by file name
    // without regard to case. Two processes named probe.exe are running, but the count is 1
    // because the host has a window.
    EXPECT_EQ(s::sweepStaleInstances("C:\\anywhere\\PROBE.EXE"), 1);
    EXPECT_EQ(later.exitCode(5s), 1);
    EXPECT_TRUE(host.running());
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.exitCode(20s), 0);
}

// Writes an uncompressed 24-bit bitmap by hand: 54 bytes of headers, then the pixel rows.
void writeBmp(const std::string& path, int width, int height) {
    // Bitmap rows are padded to a multiple of 4 bytes. A width of 300 gives 900 bytes and needs no
    // padding; 301 would give 903, rounded up to 904.
    const int row = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + row * height;
    std::ofstream out(path, std::ios::binary);
    // Writes the lowest byte first, as the format requires: put(54, 4) gives 36 00 00 00 in
    // hexadecimal.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    out.put('B');
    out.put('M');
    put(size, 4), put(0, 4), put(54, 4), put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2), put(0, 4);
    put(row * height, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    // Colour bytes are mid-grey and padding bytes are zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < row; ++x) out.put(static_cast<char>(x < width * 3 ? 0x80 : 0));
}

TEST(Win32Startup, SplashIsCentredWithItsSizeRules) {
    t::TempDir dir;
    const std::string image = dir.sub("launch_image.bmp");
    writeBmp(image, 300, 600);
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    // The size depends on the screen's height, so the expectation comes from the same rule and not
    // from fixed numbers.
    const auto expected = s::splashSize(300, 600, screenHeight);

    // showSplash blocks until its time is up, so it runs on a second thread while this one looks
    // for the window.
    std::thread splash([&] { s::showSplash(image, 1500ms); });
    HWND hwnd = nullptr;
    const bool shown =
        t::waitUntil([&] { return (hwnd = ::FindWindowW(L"SplashWindowClass", nullptr)) != nullptr; }, 5s);
    RECT r{};
    // The rectangle must be read before the join, since the window is gone afterwards.
    if (shown) ::GetWindowRect(hwnd, &r);
    splash.join();
    // Asserted after the join on purpose: a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the whole program.
    ASSERT_TRUE(shown);
    EXPECT_EQ(r.right - r.left, expected.width);
    EXPECT_EQ(r.bottom - r.top, expected.height);
    // Integer division, as in centring a 300 wide splash on a 1920 wide screen: (1920 - 300) / 2 =
    // 810.
    EXPECT_EQ(r.left, (screenWidth - expected.width) / 2);
    EXPECT_EQ(r.top, (screenHeight - expected.height) / 2);
    EXPECT_EQ(::FindWindowW(L"SplashWindowClass", nullptr), nullptr) << "gone after its time";
}

TEST(Win32Startup, MissingSplashImageGoesOnAtOnce) {
    t::TempDir dir;
    const auto begun = std::chrono::steady_clock::now();
    // Runs on the test's own thread, so the call itself has to return without an image to show.
    s::showSplash(dir.sub("missing.jpg"));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
    EXPECT_EQ(::FindWindowW(L"SplashWindowClass", nullptr), nullptr);
}

TEST(Win32Startup, ThemeValueDecidesTheTitleBar) {
    const std::wstring key = L"Software\\VelunarTest\\Theme" + std::to_wstring(::GetCurrentProcessId());
    const std::string keyUtf8 = fs::path(key).string();
    // A missing key gives no value at all, which stays distinct from a stored 0.
    EXPECT_EQ(s::readAppsUseLightTheme(keyUtf8), std::nullopt);
    for (DWORD value : {0u, 1u}) {
        // RegSetKeyValueW creates the key when it is missing, so the first round needs no separate
        // step.
        ASSERT_EQ(
            ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", REG_DWORD, &value, sizeof value),
            ERROR_SUCCESS);
        EXPECT_EQ(s::readAppsUseLightTheme(keyUtf8), value);
        // 0 means apps do not use the light theme, so the title bar is dark; 1 gives a light one.
        EXPECT_EQ(s::darkTitleBar(s::readAppsUseLightTheme(keyUtf8)), value == 0);
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelunarTest");
}

TEST(Win32Startup, ExecutableCarriesManifestVersionAndIcon) {
    const std::wstring exe = fs::path(buildpaths::hostExe()).wstring();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // The pointers VerQueryValueW returns below point into this buffer, so it has to outlive them.
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // Each half packs two numbers of 16 bits: 2 and 7 here, 3 and 1 below, together 2.7.3.1. The
    // text form further down writes the same version as 2.7.3+1.
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 1u);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                                 reinterpret_cast<void**>(&text), &len));
    EXPECT_EQ(std::wstring(text), L"2.7.3+1");

    // Mapped as data and image resource, the host's code does not run; its resources can be read
    // without starting it.
    HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(manifest, nullptr);
    // A resource has no terminating zero, so its length comes from SizeofResource. The text is
    // copied because the pointer is no longer valid once the module is freed.
    const std::string xml(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                          ::SizeofResource(module, manifest));
    ::FreeLibrary(module);
    EXPECT_NE(xml.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(xml.find(">PerMonitorV2<"), std::string::npos);
    size_t systems = 0;
    for (size_t at = xml.find("<supportedOS "); at != std::string::npos; at = xml.find("<supportedOS ", at + 1))
        ++systems;
    EXPECT_EQ(systems, 4u);
}

}  // namespace
