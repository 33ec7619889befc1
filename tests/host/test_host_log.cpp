/*
 * Checks the host's log by the text it leaves on disk and by the calls it makes to a hook. The
 * line body is tested alone through a static function, while the fixture tests write through a log
 * in a temporary folder and read vpn_log.txt back. Warnings and errors go to the file first and
 * then to the hook; info lines go to the file alone. The later tests take the file away, or let
 * two threads share one log.
 */
#include "host/log/host_log.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <thread>

using velunar::host::HostLog;
namespace t = velunar::test;

namespace {

// The log is built from dir.str(), so dir must stay declared before it; swapping them would use
// the folder before it exists.
class HostLogTest : public ::testing::Test {
protected:
    t::TempDir dir;
    HostLog log{dir.str()};
    std::string file() const { return dir.sub("vpn_log.txt"); }
};

// One expected result of HostLog::body. Empty details mean that no bar follows the message.
struct BodyCase {
    int code;
    const char* message;
    const char* details;
    const char* body;
};

class HostLogBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HostLogBodyTest, CodeIsPaddedAndDetailsFollowABar) {
    const auto& c = GetParam();
    EXPECT_EQ(HostLog::body(c.code, c.message, c.details), c.body);
}

// Codes are padded with zeros to four digits and longer ones are not cut: 42 gives E0042, 12345
// gives E12345.
INSTANTIATE_TEST_SUITE_P(Bodies, HostLogBodyTest,
                         ::testing::Values(BodyCase{42, "m", "", "[E0042] m"}, BodyCase{12345, "m", "", "[E12345] m"},
                                           BodyCase{3007, "vpnSwitchNode: failed to write to core stdin", "",
                                                    "[E3007] vpnSwitchNode: failed to write to core stdin"},
                                           BodyCase{4003, "hosts", "{\"gle\":2}", "[E4003] hosts | {\"gle\":2}"},
                                           // Details are copied byte for byte, paths with backslashes included.
                                           BodyCase{2004, "x", "{\"exe\":\"C:\\core\"}",
                                                    "[E2004] x | {\"exe\":\"C:\\core\"}"}));

TEST_F(HostLogTest, WritesEachLevelInItsOwnFormatWithCrLf) {
    log.info("hello");
    log.warn(4002, "RegQueryValueEx 'Start' failed", "{\"status\":2}");
    log.error(3007, "switch failed");

    const std::string text = t::readText(file());
    // WARN is followed by two spaces and ERROR by one, so their stamps line up, while INFO has a
    // single space. regex_match must cover the whole text, so a fourth line or a missing CR LF
    // fails too.
    const std::regex expected(
        "\\[INFO \\d{8}_\\d{6}\\] hello\r\n"
        "\\[WARN  \\d{8}_\\d{6}\\] \\[E4002\\] RegQueryValueEx 'Start' failed \\| \\{\"status\":2\\}\r\n"
        "\\[ERROR \\d{8}_\\d{6}\\] \\[E3007\\] switch failed\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(HostLogTest, AppendsToWhatIsThereAcrossInstances) {
    t::writeText(file(), "earlier\r\n");
    log.info("one");
    // This second log opens the same file while the fixture's log still exists, so neither may
    // truncate it.
    HostLog(dir.str()).info("two");
    const auto lines = t::readLines(file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_NE(lines[1].find("one"), std::string::npos);
    EXPECT_NE(lines[2].find("two"), std::string::npos);
}

TEST_F(HostLogTest, HookGetsWarningsAndErrorsAfterTheLineIsOnDisk) {
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<bool> lineWasWritten;
    log.setHook([&](const std::string& level, const std::string& body) {
        calls.emplace_back(level, body);
        // The file is read from inside the hook, so a line still held in a buffer at that moment
        // would record false.
        lineWasWritten.push_back(t::readText(file()).find(body) != std::string::npos);
    });
    log.info("not for the hook");
    log.warn(4003, "w", "{\"gle\":2}");
    log.error(1001, "e");

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("warning"), std::string("[E4003] w | {\"gle\":2}")));
    EXPECT_EQ(calls[1], std::make_pair(std::string("error"), std::string("[E1001] e")));
    EXPECT_EQ(lineWasWritten, (std::vector<bool>{true, true}));
}

TEST_F(HostLogTest, FailingOrReentrantHookNeverDisturbsTheCaller) {
    int depth = 0;
    // The first call finds depth 0 and logs again; the nested call finds 1 and only throws.
    // Without this guard the hook would call itself without end.
    log.setHook([&](const std::string&, const std::string&) {
        // Logging from inside the hook must not deadlock.
        if (depth++ == 0) log.error(9999, "from hook");
        throw std::runtime_error("hook failed");
    });
    EXPECT_NO_THROW(log.error(3008, "first"));
    EXPECT_NO_THROW(log.warn(4002, "second"));
    const auto messages = t::logMessages(file());
    // The first line is written before its hook runs, so E3008 comes before the E9999 logged from
    // within that hook.
    EXPECT_EQ(messages, (std::vector<std::string>{"[E3008] first", "[E9999] from hook", "[E4002] second"}));
}

TEST(HostLogNoFile, WithoutAFolderNothingIsWrittenButTheHookRuns) {
    t::TempDir dir;
    // An empty folder leaves the log without a file path, yet the hook still works.
    HostLog log("");
    int calls = 0;
    log.setHook([&](const std::string&, const std::string&) { ++calls; });
    log.error(1, "x");
    log.info("y");
    // The error reaches the hook and the info line does not, hence one call out of two.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.filePath().empty());
}

TEST(HostLogNoFile, AnUnopenableFileLosesTheLineSilently) {
    t::TempDir dir;
    // The folder is never created here, and the log must not create it either, as the last check
    // shows.
    HostLog log(dir.sub("missing-folder"));
    int calls = 0;
    log.setHook([&](const std::string&, const std::string&) { ++calls; });
    EXPECT_NO_THROW(log.error(3006, "lost"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.sub("missing-folder")));
}

TEST_F(HostLogTest, ConcurrentWritersProduceWholeLines) {
    constexpr int kPerThread = 400;
    auto writer = [this](int id) {
        for (int i = 0; i < kPerThread; ++i)
            log.error(3000 + id, "thread " + std::to_string(id) + " line " + std::to_string(i),
                      "{\"n\":" + std::to_string(i) + "}");
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    const auto lines = t::readLines(file());
    // Two threads with 400 lines each must give 800. A torn or merged line changes this count or
    // fails the pattern below.
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    const std::regex whole("\\[ERROR \\d{8}_\\d{6}\\] \\[E300[12]\\] thread [12] line \\d+ \\| \\{\"n\":\\d+\\}");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
