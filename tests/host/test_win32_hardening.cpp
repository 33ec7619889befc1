// The elevated host against other local users: its hand-off folder's access list, the DLL
// search restricted to the system folder, the window gate's check of the window's program,
// log files that refuse links, and the debug privilege held only around the sweep.
// A program of its own: the DLL search setting holds for the whole process.
#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/system_paths.h"
#include "host/startup/startup_platform.h"
#include "host/system/system_preparation.h"
#include "tests/support/build_paths.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>

namespace p = velunar::platform;
namespace s = velunar::startup;
namespace t = velunar::test;
namespace fs = std::filesystem;

namespace {

bool underWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring daclText(const std::wstring& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &sd)
        != ERROR_SUCCESS)
        return L"<unreadable>";
    wchar_t* text = nullptr;
    std::wstring out = L"<unconvertible>";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                               nullptr)) {
        out = text;
        ::LocalFree(text);
    }
    ::LocalFree(sd);
    return out;
}

std::string ownPath() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n)).string();
}

}  // namespace

TEST(HandOffFolder, IsTheProgramDataFolderOfTheSystemNotOfTheEnvironment) {
    ::SetEnvironmentVariableW(L"ProgramData", L"C:\\users\\public\\planted");
    ::SetEnvironmentVariableW(L"SystemDrive", L"C:\\users\\public\\planted");
    const auto root = p::defaultRuntimeRoot();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->find("planted"), std::string::npos) << *root;
    EXPECT_EQ(p::handoffFolder(*root), *root + "\\Velunar");
}

TEST(HandOffFolder, IsCreatedForAdministratorsAndSystemOnlyAndPlantsAreMovedAside) {
    t::TempDir dir;
    const std::string folder = p::handoffFolder(dir.path().string());
    // A user got there first with a file of that name.
    t::writeText(folder, "planted");
    int error = 0;
    ASSERT_TRUE(p::createFolders(folder, true, error)) << error;
    ASSERT_TRUE(fs::is_directory(folder));
    bool movedAside = false;
    for (const auto& e : fs::directory_iterator(dir.path()))
        movedAside = movedAside || e.path().filename().string().rfind("Velunar.moved-", 0) == 0;
    EXPECT_TRUE(movedAside);

    const std::wstring sddl = daclText(fs::path(folder).wstring());
    if (underWine() && sddl.find(L"BA") == std::wstring::npos)
        GTEST_SKIP() << "Wine gap: the file system keeps no access list here (" << fs::path(sddl).string() << ")";
    EXPECT_EQ(sddl, L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
    // Again: the folder stands and keeps (gets back) its list.
    ASSERT_TRUE(p::createFolders(folder, true, error)) << error;
    EXPECT_EQ(daclText(fs::path(folder).wstring()), L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

TEST(LogFiles, ALinkPlantedAtTheLogPathIsRefused) {
    t::TempDir dir;
    const std::string log = dir.sub("vpn_log.txt");
    ASSERT_TRUE(p::appendShared(log, "one\r\n"));
    ASSERT_TRUE(p::appendShared(log, "two\r\n"));
    EXPECT_EQ(t::readText(log), "one\r\ntwo\r\n");

    const std::string victim = dir.sub("victim.txt");
    t::writeText(victim, "precious");
    const std::string linked = dir.sub("sentry_pending.log");
    ASSERT_TRUE(::CreateHardLinkW(fs::path(linked).c_str(), fs::path(victim).c_str(), nullptr));
    EXPECT_FALSE(p::appendShared(linked, "forged\r\n"));
    EXPECT_EQ(t::readText(victim), "precious");

    // Wine makes symbolic links as host links that opening follows whatever the flags say;
    // the check of reparse points is for Windows.
    const std::string symbolic = dir.sub("symbolic.log");
    if (!underWine() && ::CreateSymbolicLinkW(fs::path(symbolic).c_str(), fs::path(victim).c_str(), 0)) {
        EXPECT_FALSE(p::appendShared(symbolic, "forged\r\n"));
        EXPECT_EQ(t::readText(victim), "precious");
    }
}

TEST(WindowGate, OnlyAWindowOfOurOwnProgramCounts) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"TRESSEL_RUNNER_WIN32_WINDOW";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowW(wc.lpszClassName, L"Velunar", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  instance, nullptr);
    ASSERT_NE(window, nullptr);
    // This test program made it: a window of "our" image when we are the test program.
    EXPECT_EQ(s::findInstanceWindow(ownPath()), reinterpret_cast<std::uintptr_t>(window));
    // The same class and title from any other program is not the instance to hand a link to.
    EXPECT_EQ(s::findInstanceWindow("C:\\elsewhere\\velunar.exe"), 0u);
    EXPECT_EQ(s::findInstanceWindow(""), 0u);
    ::DestroyWindow(window);
    EXPECT_EQ(s::findInstanceWindow(ownPath()), 0u);
}

TEST(DebugPrivilege, HeldOnlyInsideTheSweepScope) {
    p::setDebugPrivilege(false);
    EXPECT_FALSE(p::debugPrivilegeEnabled());
    {
        velunar::host::DebugPrivilegeScope scope;
        if (!p::debugPrivilegeEnabled()) GTEST_SKIP() << "this account holds no debug privilege to enable";
    }
    EXPECT_FALSE(p::debugPrivilegeEnabled());
}

// Last: the setting holds for the rest of the process.
TEST(ZDllSearch, APlantedDllInTheCurrentFolderIsNoLongerLoaded) {
    t::TempDir dir;
    fs::copy_file(buildpaths::plantedDll(), dir.path() / "velunar_planted.dll");
    ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
    // Planting works before the restriction (so the check below means something).
    HMODULE before = ::LoadLibraryW(L"velunar_planted.dll");
    ASSERT_NE(before, nullptr) << ::GetLastError();
    ASSERT_TRUE(::FreeLibrary(before));
    ASSERT_EQ(::GetModuleHandleW(L"velunar_planted.dll"), nullptr);

    s::restrictDllSearch();
    EXPECT_EQ(::LoadLibraryW(L"velunar_planted.dll"), nullptr);
    // System DLLs still load, late ones included.
    HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_NE(dwm, nullptr);
    EXPECT_NE(::LoadLibraryW(L"version.dll"), nullptr);
    ::SetCurrentDirectoryW(fs::temp_directory_path().c_str());
}
