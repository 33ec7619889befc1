// The Win32 side of the system preparation and the session: the DNS service's registry
// value, a hosts file held open by another program, the hand-off file's access list, the
// power monitor's window and quoting on the core's command line.
#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/system_paths.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"

#include "tests/support/host_test_support.h"
#include "tests/support/session_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <random>

using namespace velunar::host;
namespace t = velunar::test;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Wine's ntdll exports this function and the one of Windows does not.
bool underWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring wide(const std::string& s) {
    return fs::path(s).wstring();
}

// A registry key of the test's own under HKEY_CURRENT_USER, removed at the end.
class TestKey final {
public:
    // Builds the path and creates nothing, which the missing-key test relies on. The random number
    // keeps the keys of different tests apart.
    TestKey() : m_path("Software\\VelunarTest\\" + std::to_string(std::random_device{}()) + "\\Dnscache") {}
    // Deletes from the shared parent down, so the numbered level goes too. The result is ignored
    // because a test may not have created any key.
    ~TestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelunarTest"); }
    const std::string& path() const { return m_path; }
    // Creates the levels in between as well, and opens the key if it is already there. A failed
    // ASSERT leaves this helper but not the calling test.
    void create() const {
        HKEY key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, wide(m_path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    void set(DWORD value) const {
        create();
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, wide(m_path).c_str(), L"Start", REG_DWORD, &value, sizeof value),
                  ERROR_SUCCESS);
    }
    // Gives no value for a missing key, a missing value or one that is not a REG_DWORD.
    std::optional<DWORD> get() const {
        DWORD value = 0, size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, wide(m_path).c_str(), L"Start", RRF_RT_REG_DWORD, nullptr, &value, &size)
            != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

private:
    std::string m_path;
};

// The order of the members matters: the log needs the folder, and the preparation needs both the
// log and the key's path.
class DnsServiceTest : public ::testing::Test {
protected:
    t::TempDir dir;
    HostLog log{dir.str()};
    TestKey key;
    // The setting is redirected to the test's key under the current user, so the machine's real
    // DNS service stays untouched. No hosts file is given, as these tests do not clear one.
    SystemPreparation prep{
        log, SystemPreparation::Options{
                 {velunar::platform::ServiceStartSetting::Root::CurrentUser, key.path(), "Start"}, std::nullopt}};
    std::vector<std::string> messages() const { return t::logMessages(dir.sub("vpn_log.txt")); }
};

TEST_F(DnsServiceTest, AlreadyAutomaticIsLeftAloneWithoutALine) {
    // In a service's Start value 2 means automatic and 4, used in the next test, means disabled.
    key.set(2);
    EXPECT_TRUE(prep.ensureDnsCacheAutoStart());
    EXPECT_EQ(key.get(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(DnsServiceTest, DisabledBecomesAutomaticWithoutALine) {
    key.set(4);
    EXPECT_TRUE(prep.ensureDnsCacheAutoStart());
    EXPECT_EQ(key.get(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(DnsServiceTest, MissingValueIsAWarningAndIsCreated) {
    // The key exists without its Start value. Status 2 is the system's "file not found", logged as
    // a warning, yet the call succeeds because the value is then written as 2.
    key.create();
    EXPECT_TRUE(prep.ensureDnsCacheAutoStart());
    EXPECT_EQ(key.get(), 2u);
    EXPECT_EQ(messages(), (std::vector<std::string>{"[E4002] RegQueryValueEx 'Start' failed | {\"status\":2}"}));
}

TEST_F(DnsServiceTest, MissingKeyIsAnError) {
    // The key was not created, so already the opening fails with status 2 and the call returns
    // false.
    EXPECT_FALSE(prep.ensureDnsCacheAutoStart());
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"[E4002] RegOpenKeyEx failed on Services\\Dnscache | {\"status\":2}"}));
}

TEST(HostsFileLocation, TheSystemsOwnFileUnderTheWindowsFolder) {
    wchar_t windows[MAX_PATH];
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const auto hosts = velunar::platform::systemHostsFile();
    EXPECT_TRUE(hosts.managed);
    // Compared as paths, so the kind of separator makes no difference.
    EXPECT_EQ(fs::path(hosts.path), fs::path(windows) / "System32" / "drivers" / "etc" / "hosts");
}

TEST(HostsFileLocked, AFileHeldByAnotherProgramIsLeftUnchanged) {
    t::TempDir dir;
    HostLog log(dir.str());
    const std::string hosts = dir.sub("hosts");
    t::writeText(hosts, "10.0.0.1 intranet\r\n");
    // The empty first option leaves the service setting at its defaults; clearHostsFile works on
    // the path given second.
    SystemPreparation prep(log, SystemPreparation::Options{{}, hosts});
    // Another program holds it open and shares nothing.
    HANDLE held =
        ::CreateFileW(wide(hosts).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // The handle above was opened with share mode 0, so opening the file for writing fails while
    // it is held.
    EXPECT_FALSE(prep.clearHostsFile());
    ::CloseHandle(held);

    // Read after the handle is closed, because the exclusive hold would block this read as well.
    EXPECT_EQ(t::readText(hosts), "10.0.0.1 intranet\r\n");
    // The same refusal is seen twice: errno 13 is the C library's "permission denied", 32 the
    // system's sharing violation. One plain line and one with the error code are logged.
    EXPECT_EQ(t::logMessages(dir.sub("vpn_log.txt")),
              (std::vector<std::string>{
                  "clearHostsFile: failed to open for write, errno=13 win32=32",
                  "[E4003] _wfopen_s failed to open hosts file for write | {\"errno\":13,\"gle\":32}"}));
}

TEST(HandOffFile, OnlyAdministratorsAndSystemMayOpenIt) {
    t::TempDir dir;
    const std::string path = dir.sub("config.json");
    int error = 0;
    ASSERT_TRUE(velunar::platform::writePrivateFile(path, "{}", error)) << error;

    // The list points into the descriptor's memory, so the descriptor is freed and the list is
    // not.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, &sd),
              ERROR_SUCCESS);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                       &text, nullptr));
    // Copied before the system's buffer is freed in the next step.
    const std::wstring sddl = text;
    ::LocalFree(text);
    ::LocalFree(sd);
    if (underWine() && sddl.find(L"BA") == std::wstring::npos)
        GTEST_SKIP() << "Wine gap: the file system keeps no access list here (" << fs::path(sddl).string() << ")";
    // P keeps inherited entries out; the two that remain give full access to administrators (BA)
    // and the system (SY). Unlike the hand-off folder's list there are no OICI flags, since a file
    // has nothing to pass on.
    EXPECT_EQ(sddl, L"D:P(A;;FA;;;BA)(A;;FA;;;SY)");

    EXPECT_TRUE(velunar::platform::removeFile(path, error));
    EXPECT_FALSE(fs::exists(path));
}

// This process's power monitor window (other test programs may have theirs).
HWND ownPowerMonitor() {
    HWND found = nullptr;
    // With no parent given this walks the top-level windows, each search going on after the window
    // found before.
    for (HWND w = ::FindWindowExW(nullptr, nullptr, L"PowerMonitorClass", L"Power Monitor"); w;
         w = ::FindWindowExW(nullptr, w, L"PowerMonitorClass", L"Power Monitor")) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        // The loop goes on after a match, so the last one of this process counts; without a match
        // the result stays null.
        if (pid == ::GetCurrentProcessId()) found = w;
    }
    return found;
}

class Win32SessionTest : public ::testing::Test {
protected:
    t::TempDir dir;
    // Blanks in every path the core's command line carries.
    t::SessionRig rig{dir.path(), {.host = "host folder", .runtime = "run time"}};
    std::string hostFolder = rig.hostFolder();
    std::string runtimeRoot = rig.runtimeRoot();
    std::string report = dir.sub("report.json");
    std::shared_ptr<HostLog> log = rig.log();
    std::shared_ptr<Session> session;

    // Stops the core even when a test fails half way. The session is null if the test ended before
    // making one.
    void TearDown() override {
        if (session) session->vpnStop(0);
    }
    StartArgs args() const {
        StartArgs a;
        a.host = "node.example";
        a.config = json{{"devcore", {{"report", report}}}}.dump();
        a.timeoutSeconds = 5;
        return a;
    }
};

TEST_F(Win32SessionTest, PathsWithBlanksReachTheCoreWhole) {
    session = rig.make();
    ASSERT_NE(session->vpnStart(args()).toJson().find("\"errorCode\":0"), std::string::npos);
    const auto argv = json::parse(t::readText(report))["argv"];
    // Program, --config, its path, --timeout_seconds and 5. Without quotes the blank in "run time"
    // alone would split the path and make six.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[2], runtimeRoot + "\\Velunar\\config.json");
    EXPECT_EQ(argv[4], "5");
    // The log must show the quotes around both paths and the id of the process the session holds.
    EXPECT_TRUE(t::contains(t::logMessages(log->filePath()),
                            "Started process " + std::to_string(session->coreProcessId()) + " with command line: \""
                                + hostFolder + "\\core\\velunar-core.exe\" --config \"" + runtimeRoot
                                + "\\Velunar\\config.json\" --timeout_seconds 5"));
}

TEST_F(Win32SessionTest, PowerMonitorWindowNotesAResumeWhileConnected) {
    SessionOptions o = rig.options();
    // The monitor window belongs to this option, so it is set before the session is made.
    o.watchPower = true;
    session = rig.make(o);
    ASSERT_NE(session->vpnStart(args()).toJson().find("\"errorCode\":0"), std::string::npos);

    HWND monitor = nullptr;
    // The window need not exist as soon as the start returns, so the test polls for up to 5
    // seconds.
    ASSERT_TRUE(t::waitUntil([&] { return (monitor = ownPowerMonitor()) != nullptr; }, 5s));
    // Hidden, but found among the top-level windows; a message-only window would not receive the
    // system's broadcasts.
    EXPECT_FALSE(::IsWindowVisible(monitor));
    // No real suspend under test; the broadcast the system would send is sent by hand.
    EXPECT_EQ(::SendMessageW(monitor, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 0);
    // SendMessageW returns after the window has handled the message, so the line is looked for
    // without waiting. It says "connect is true" because the start above succeeded.
    EXPECT_TRUE(
        t::contains(t::logMessages(log->filePath()), "System resumed from suspend. connect is true, reconnect vpn"));
    // A suspend is answered with 0 too; no log line is checked for it.
    EXPECT_EQ(::SendMessageW(monitor, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 0);
}

}  // namespace
