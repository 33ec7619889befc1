/*
 * Runs the hosts file clearing against a file in a temporary folder and checks three things after
 * each attempt: the file itself, the backup copy and the exact log lines. The rule behind the
 * cases is that the user's entries are never lost: they are either still in place or in the copy.
 * The last test uses the default options instead and expects Linux to be left alone.
 */
#include "host/system/system_preparation.h"

#include "host/log/host_log.h"
#include "host/platform/dns_service.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using velunar::host::HostLog;
using velunar::host::SystemPreparation;
namespace t = velunar::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUserHosts = "127.0.0.1 localhost\r\n10.0.0.5 intranet.example\r\n";

// The order of the fields matters: the log and the hosts path are built from the folder, and the
// object under test from both. No hosts file exists until a test writes one.
class HostsFileTest : public ::testing::Test {
protected:
    t::TempDir dir;
    HostLog log{dir.str()};
    std::string hosts = dir.sub("hosts");
    SystemPreparation prep{log, SystemPreparation::Options{{}, hosts}};

    std::vector<std::string> messages() const { return t::logMessages(dir.sub("vpn_log.txt")); }
    // Looks at the owner's write bit alone; the group and other bits do not matter here.
    static bool isReadOnly(const std::string& path) {
        return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
};

TEST_F(HostsFileTest, ReadOnlyFileWithEntriesIsClearedAndKeptAsACopy) {
    t::writeText(hosts, kUserHosts);
    fs::permissions(hosts, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_TRUE(prep.clearHostsFile());

    EXPECT_EQ(t::readText(hosts), "# Cleared by Velunar VPN\r\n");
    // 24 characters plus CR and LF, so the line ending is written exactly once.
    EXPECT_EQ(t::readText(hosts).size(), 26u);
    EXPECT_FALSE(isReadOnly(hosts));
    EXPECT_EQ(messages(), (std::vector<std::string>{"clearHostsFile: removed readonly attribute",
                                                    "clearHostsFile: hosts file cleared successfully"}));
    EXPECT_EQ(t::readText(SystemPreparation::backupPathFor(hosts)), kUserHosts);
}

// The second call finds only the marker line. Copying that over the backup would destroy the
// user's entries, so the first copy has to stay.
TEST_F(HostsFileTest, ClearingAgainKeepsTheUsersCopy) {
    t::writeText(hosts, kUserHosts);
    ASSERT_TRUE(prep.clearHostsFile());
    ASSERT_TRUE(prep.clearHostsFile());
    EXPECT_EQ(t::readText(SystemPreparation::backupPathFor(hosts)), kUserHosts);
    EXPECT_EQ(messages().size(), 2u);  // one success line per call, no attribute line
}

// The number 2 means "file not found" both as a Windows error and as a Linux errno, so one
// expected text serves both.
TEST_F(HostsFileTest, MissingFileIsAWarningAndNothingIsCreated) {
    EXPECT_FALSE(prep.clearHostsFile());
    EXPECT_FALSE(fs::exists(hosts));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "[E4003] hosts file not found (GetFileAttributesW returned INVALID_FILE_ATTRIBUTES) | {\"gle\":2}"}));
}

TEST_F(HostsFileTest, UnwritableFileIsLeftAsItIs) {
    // A folder in the file's place cannot be opened for writing, even by root.
    fs::create_directory(hosts);
    t::writeText((fs::path(hosts) / "inside").string(), "x");

    EXPECT_FALSE(prep.clearHostsFile());

    EXPECT_EQ(t::readText((fs::path(hosts) / "inside").string()), "x");
#ifdef _WIN32
    // Windows reports access denied, with different numbers for the C runtime and the system.
    // Elsewhere the one errno fills both places.
    const std::string numbers[] = {"errno=13 win32=5", "{\"errno\":13,\"gle\":5}"};
#else
    const std::string numbers[] = {"errno=21 win32=21", "{\"errno\":21,\"gle\":21}"};  // EISDIR
#endif
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"clearHostsFile: failed to open for write, " + numbers[0],
                                        "[E4003] _wfopen_s failed to open hosts file for write | " + numbers[1]}));
    // A failed open must not leave a copy behind, since nothing was cleared.
    EXPECT_FALSE(fs::exists(SystemPreparation::backupPathFor(hosts)));
}

// The copy is a precondition for clearing: when it fails, the call gives up with the entries
// untouched and logs a single line.
TEST_F(HostsFileTest, FailedCopyLeavesTheEntriesInPlace) {
    t::writeText(hosts, kUserHosts);
    fs::create_directory(SystemPreparation::backupPathFor(hosts));  // the copy cannot be written

    EXPECT_FALSE(prep.clearHostsFile());

    EXPECT_EQ(t::readText(hosts), kUserHosts);
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("[E4003] clearHostsFile: failed to back up hosts file"), std::string::npos);
}

TEST(SystemPreparationLinux, NothingToPrepareAndNoLine) {
    t::TempDir dir;
    HostLog log(dir.str());
    SystemPreparation prep(log);  // the system's own settings
    // The skip comes before both calls, because with default options they would work on the
    // machine's real settings.
    if (velunar::platform::ServiceStartSetting::applies()) GTEST_SKIP() << "the system has a DNS service setting";
    EXPECT_TRUE(prep.ensureDnsCacheAutoStart());
    // Linux leaves /etc/hosts to the user: success without touching it.
    EXPECT_TRUE(prep.clearHostsFile());
    // The log file appears only with its first line, so its absence proves that neither call
    // logged anything.
    EXPECT_FALSE(fs::exists(dir.sub("vpn_log.txt")));
}

}  // namespace
