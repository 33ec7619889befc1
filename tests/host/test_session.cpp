#include "host/session/session.h"

#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/platform/process.h"
#include "host/system/system_preparation.h"

#include "tests/support/host_test_support.h"
#include "tests/support/session_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace velunar::host;
namespace t = velunar::test;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A host folder with the stand-in core, a private runtime folder for the hand-off file and
// a log of its own.
class SessionTest : public ::testing::Test {
protected:
    // The members below are built from dir and rig in declaration order, so these two must stay
    // first.
    t::TempDir dir;
    // The core is installed by each test as it needs it.
    t::SessionRig rig{dir.path(), {.withCore = false}};
    std::string hostFolder = rig.hostFolder();
    std::string runtimeRoot = rig.runtimeRoot();
    std::string report = dir.sub("report.json");
    std::string stdinLog = dir.sub("stdin.log");
    std::shared_ptr<HostLog> log = rig.log();
    std::shared_ptr<Session> session;

    // Runs before the members are destroyed, so a core left by a failed test is stopped while its
    // folder still exists.
    void TearDown() override {
        if (session) session->vpnStop(0);
    }

    SessionOptions options() const { return rig.options(); }
    // Replaces the fixture's session, so a reference from an earlier call must not be used once
    // this has been called again.
    Session& make(SessionOptions o) {
        session = rig.make(std::move(o));
        return *session;
    }
    Session& make() { return make(options()); }

    // Start arguments whose configuration tells the stand-in core what to do.
    StartArgs args(json behaviour = json::object(), int timeout = 30) const {
        // Both paths are added to whatever the test asks for, so the core's report and its input
        // can be read back.
        behaviour["report"] = report;
        behaviour["stdin_log"] = stdinLog;
        StartArgs a;
        a.tunId = "tun";
        a.uuid = "user-1";
        a.host = "node.example";
        a.port = 443;
        a.method = "aes-256-gcm";
        a.global = true;
        a.config = json{{"inbounds", json::array()}, {"devcore", behaviour}}.dump();
        a.timeoutSeconds = timeout;
        return a;
    }

    // Works out the hand-off path from the runtime root alone, so a test can look for the file
    // without asking the session.
    std::string configPath() const {
        return velunar::platform::joinPath(velunar::platform::handoffFolder(runtimeRoot), "config.json");
    }
    std::string coreIn(const std::string& folder) const {
        return velunar::platform::joinPath(velunar::platform::joinPath(folder, "core"),
                                           velunar::platform::coreExecutableName());
    }
    std::vector<std::string> messages() const { return t::logMessages(log->filePath()); }
    // Describes the latest launch that wrote a report. Tests that start more than once delete the
    // file in between so as not to read an old one.
    json coreReport() const { return json::parse(t::readText(report)); }
    // Callers may pass just a part of a line, such as a prefix without the path that follows it.
    bool logHas(const std::string& text) const { return t::contains(messages(), text); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        return t::waitUntil([&] { return logHas(text); }, limit);
    }
};

// Compared as text in most places, so the order of the three members is part of what is checked.
constexpr const char* kStarted = R"({"errorCode":0,"errorMessage":"","errorDetails":""})";

TEST_F(SessionTest, StartWithMarkerConnectsAndHandsTheConfigurationOverPrivately) {
    t::installCore(hostFolder);
    auto& s = make();

    EXPECT_EQ(s.vpnStart(args()).toJson(), kStarted);
    EXPECT_EQ(s.vpnCheck(), 1);
    EXPECT_EQ(s.startResult(), kStarted);
    // The file is already gone when vpnStart returns; the core's report below shows it was read
    // before that.
    EXPECT_FALSE(fs::exists(configPath()));

    const json r = coreReport();
    const std::string exe = coreIn(hostFolder);
    EXPECT_EQ(r["argv"], json({exe, "--config", configPath(), "--timeout_seconds", "30"}));
#ifndef _WIN32
    // The mode is the one the core saw when it opened the file, since the file can no longer be
    // inspected here.
    EXPECT_EQ(r["config_mode"], 0600);
    EXPECT_EQ(fs::status(runtimeRoot + "/velunar").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    EXPECT_NE(s.coreProcessId(), 0u);

    const auto m = messages();
    // The lines after this one are checked by position, so a new log line anywhere in the start
    // sequence shifts them and fails the test.
    const int start = t::indexOf(m, "VPN START port=443 global=1");
    ASSERT_GE(start, 0);
    EXPECT_EQ(m[start + 1], "Core exe resolved via module dir: " + exe);
    EXPECT_EQ(m[start + 2], "Starting process: " + exe);
    // The expected text leaves the path unquoted, which holds while the temporary folder has no
    // spaces in its name.
    EXPECT_EQ(m[start + 3], "Started process " + std::to_string(s.coreProcessId()) + " with command line: \"" + exe
                                + "\" --config " + configPath() + " --timeout_seconds 30");
    EXPECT_EQ(m[start + 4], "Process started successfully: velunar core started");
    EXPECT_EQ(m[start + 5], "Start vpn end!");
    EXPECT_EQ(m[start + 6], "Config file removed: " + configPath());
}

TEST_F(SessionTest, TimeoutZeroLeavesTheTimeoutArgumentOut) {
    t::installCore(hostFolder);
    auto& s = make();
    ASSERT_EQ(s.vpnStart(args({}, 0)).toJson(), kStarted);
    // Three entries are the program, --config and the path; with a timeout there would be five.
    EXPECT_EQ(coreReport()["argv"].size(), 3u);
    EXPECT_EQ(Session::coreArguments("c", 0), (std::vector<std::string>{"--config", "c"}));
    EXPECT_EQ(Session::coreArguments("c", 1), (std::vector<std::string>{"--config", "c", "--timeout_seconds", "1"}));
}

TEST_F(SessionTest, BusyCoreWithoutMarkerCountsAsStarted) {
    t::installCore(hostFolder);
    auto& s = make();
    // The core is told to write 60000 bytes of other output, and that much is accepted in place of
    // the started message.
    EXPECT_EQ(s.vpnStart(args({{"junk_bytes", 60000}})).toJson(), kStarted);
    EXPECT_EQ(s.vpnCheck(), 1);
}

TEST_F(SessionTest, CoreThatExitsWithTwoFailsWith1007AndItsExitCode) {
    t::installCore(hostFolder);
    auto& s = make();
    const json r = json::parse(s.vpnStart(args({{"exit_code", 2}})).toJson());
    EXPECT_EQ(r,
              json::parse(R"({"errorCode":1007,"errorMessage":"VPN startup failed, please try restarting your computer",
                               "errorDetails":"Failed to detect successful startup message."})"));
    // The exit code appears only in the log; the caller gets the general message and detail
    // checked above.
    EXPECT_TRUE(
        logHas("[E3006] Core subprocess started but did not emit 'velunar core started' within read window | "
               "{\"exit_code\":2}"));
    EXPECT_EQ(s.vpnCheck(), 0);
    EXPECT_EQ(s.coreProcessId(), 0u);
    EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(SessionTest, MissingCoreFailsWith1006AndTheCurrentFolderIsNeverTried) {
    t::installCore(dir.sub("cwd"));  // a core planted where the host was started from
    auto& s = make();                // none in the host folder
    const json r = json::parse(s.vpnStart(args()).toJson());
    const std::string exe = coreIn(hostFolder);
    EXPECT_EQ(r["errorCode"], 1006);
    EXPECT_EQ(r["errorMessage"], "Failed to start core process.");
    EXPECT_EQ(r["errorDetails"], "Failed to start process: " + exe);
    // The detail is JSON, so a Windows path shows its backslashes escaped.
    const std::string detail = nlohmann::ordered_json{{"gle", 2}, {"exe", exe}}.dump();
    // ordered_json keeps gle in front of exe as the log does; the plain json type would sort the
    // keys and put exe first.
    EXPECT_TRUE(logHas("[E3003] CreateProcessW failed for Core subprocess | " + detail));
    EXPECT_FALSE(fs::exists(report));  // the planted core never ran
    EXPECT_EQ(s.vpnCheck(), 0);
    EXPECT_FALSE(fs::exists(configPath()));

    // Without a known host folder (a program path the system could not give) nothing starts.
    SessionOptions o = options();
    // An empty host folder must end the start, not turn into a relative path that could find the
    // planted core.
    o.hostFolder.clear();
    auto& unknown = make(o);
    const json r2 = json::parse(unknown.vpnStart(args()).toJson());
    EXPECT_EQ(r2["errorCode"], 1006);
    EXPECT_EQ(r2["errorDetails"], "Failed to start process: host folder unknown");
    EXPECT_FALSE(fs::exists(report));
}

TEST_F(SessionTest, EmptyHostFailsWith1003BeforeAnythingIsWritten) {
    t::installCore(hostFolder);
    auto& s = make();
    StartArgs a = args();
    a.host.clear();
    EXPECT_EQ(s.vpnStart(a).toJson(),
              R"({"errorCode":1003,"errorMessage":"Failed to resolve the node domain name, please pull down )"
              R"(to refresh the node list","errorDetails":"host parameter is empty"})");
    EXPECT_TRUE(logHas("[E1001] host is empty, DNS resolution should be done in Tressel layer"));
    EXPECT_FALSE(fs::exists(report));  // no core launched
    // The host is checked before the hand-off file is written, which is also why no removal is
    // logged below.
    EXPECT_FALSE(fs::exists(configPath()));
    EXPECT_EQ(s.vpnCheck(), 0);
    EXPECT_FALSE(s.isStopped());  // the start got past the running check
    EXPECT_FALSE(logHas("Config file removed"));
}

TEST_F(SessionTest, HandOffFolderProblemsHaveTheirOwnCodes) {
    t::installCore(hostFolder);
    struct Case {
        // An empty string here is a root that was given but cannot be used. Leaving the option
        // unset would select the default root instead.
        std::optional<std::string> root;
        int code;
        std::string line;
    };
    // A folder cannot be made beneath a plain file, so this root passes the first check and fails
    // when the directory is created, giving 1102 and not 1101.
    t::writeText(dir.sub("plain-file"), "x");
    const std::vector<Case> cases{
        {std::string(), 1101, "[E4004] Failed to get AppData directory"},
        {std::string(300, 'r'), 1101, "[E4004] Failed to get AppData directory"},
        {dir.sub("plain-file"), 1102, "[E4004] Failed to create directory: "},
    };
    for (const auto& c : cases) {
        SessionOptions o = options();
        o.runtimeRoot = c.root;
        auto& s = make(o);
        EXPECT_EQ(json::parse(s.vpnStart(args()).toJson())["errorCode"], c.code);
        EXPECT_TRUE(logHas(c.line)) << c.line;
        EXPECT_FALSE(fs::exists(report));
    }
}

#ifndef _WIN32
TEST_F(SessionTest, PlantedLinkAtTheHandOffPathIsReplacedNotFollowed) {
    t::installCore(hostFolder);
    fs::create_directories(runtimeRoot + "/velunar");
    // The folder is private and ours, so it is accepted, and only the link inside it is put to the
    // test.
    fs::permissions(runtimeRoot + "/velunar", fs::perms::owner_all, fs::perm_options::replace);
    const std::string victim = dir.sub("victim");
    t::writeText(victim, "precious");
    fs::create_symlink(victim, configPath());

    auto& s = make();
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    // Writing through the link would have overwritten this text with the configuration.
    EXPECT_EQ(t::readText(victim), "precious");
    EXPECT_EQ(coreReport()["config_mode"], 0600);
    EXPECT_NE(coreReport()["config"].get<std::string>().find("devcore"), std::string::npos);
}

// A session without a runtime folder of its own (no XDG_RUNTIME_DIR, or one that is not
// ours) hands the configuration over in a private folder of the user's cache instead.
TEST_F(SessionTest, NoRuntimeFolderFallsBackToAPrivateFolderOfTheUser) {
    t::installCore(hostFolder);
    const std::string home = dir.sub("home");
    fs::create_directories(home);
    t::ScopedEnv homeVar("HOME", home);
    t::ScopedEnv cacheVar("XDG_CACHE_HOME", std::nullopt);
    // The variable is tried unset, empty and naming a folder that does not exist; all three must
    // lead to the same fallback.
    for (const std::optional<std::string>& runtime : {std::optional<std::string>(), std::optional<std::string>(""),
                                                      std::optional<std::string>(dir.sub("missing"))}) {
        SCOPED_TRACE(runtime.value_or("<unset>"));
        t::ScopedEnv runtimeVar("XDG_RUNTIME_DIR", runtime);
        SessionOptions o = options();
        // The rig sets a root of its own, so it is cleared to make the session look for the
        // default one.
        o.runtimeRoot.reset();
        auto& s = make(o);
        ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
        const std::string root = home + "/.cache/velunar-runtime";
        // Entry 2 is the path after the program and --config, so this shows where the file was
        // although it is gone by now.
        EXPECT_EQ(coreReport()["argv"][2], root + "/velunar/config.json");
        EXPECT_EQ(coreReport()["config_mode"], 0600);
        for (const std::string& folder : {root, root + "/velunar"})
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
        EXPECT_FALSE(fs::exists(root + "/velunar/config.json"));
        s.vpnStop(0);
        // The session is dropped while this round's environment is still set, and the report is
        // deleted so the next round cannot pass on an old one.
        session.reset();
        fs::remove(report);
    }
}

TEST(RuntimeRoot, TheFallbackFolderIsOursAndClosed) {
    t::TempDir dir;
    t::ScopedEnv runtimeVar("XDG_RUNTIME_DIR", std::nullopt);
    t::ScopedEnv cacheVar("XDG_CACHE_HOME", dir.sub("cache"));
    const std::string folder = dir.sub("cache") + "/velunar-runtime";

    // Made 0700 on first use; a folder of ours left open is closed again.
    EXPECT_EQ(velunar::platform::defaultRuntimeRoot(), folder);
    // Opens the folder to everyone; the next call must accept it because it is ours and set it
    // back to owner only.
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(velunar::platform::defaultRuntimeRoot(), folder);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link planted in its place is not followed.
    fs::remove(folder);
    fs::create_directories(dir.sub("elsewhere"));
    // The target belongs to us as well, so it is refused for being a link and not for its owner.
    fs::create_directory_symlink(dir.sub("elsewhere"), folder);
    EXPECT_EQ(velunar::platform::defaultRuntimeRoot(), std::nullopt);

    // A session runtime folder that is ours is used as it is.
    t::ScopedEnv runtimeOk("XDG_RUNTIME_DIR", dir.sub("elsewhere"));
    // The same folder that was refused through the link is accepted when named directly, and
    // nothing is appended to it.
    EXPECT_EQ(velunar::platform::defaultRuntimeRoot(), dir.sub("elsewhere"));
}

TEST_F(SessionTest, ForeignHandOffFolderIsRefused) {
    t::installCore(hostFolder);
    fs::create_directories(runtimeRoot + "/velunar");
    // Only root may give a folder to another user, so elsewhere the case cannot be set up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(::chown((runtimeRoot + "/velunar").c_str(), 65534, 65534), 0);
    auto& s = make();
    EXPECT_EQ(json::parse(s.vpnStart(args()).toJson())["errorCode"], 1102);
    EXPECT_FALSE(fs::exists(report));
}
#endif

TEST_F(SessionTest, PlantedFileAtTheHandOffPathIsReplaced) {
    t::installCore(hostFolder);
    fs::create_directories(velunar::platform::handoffFolder(runtimeRoot));
    t::writeText(configPath(), "planted by someone else, with more text than ours");
    auto& s = make();
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    // The whole text is compared, so a tail of the longer planted text left behind by writing over
    // it would show.
    EXPECT_EQ(coreReport()["config"], json::parse(args().config).dump());
    EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(SessionTest, Ipv6MembersOfInboundsAreRemovedAndNothingElse) {
    t::installCore(hostFolder);
    auto& s = make();
    StartArgs a = args();
    json config = json::parse(a.config);
    // Two of the four entries have the member, one is a bare string that must not upset the walk,
    // and one has nothing to remove.
    config["inbounds"] = json::parse(R"([{"type":"tun","inet6_address":"fdfe::1/126","mtu":9000},
                                         {"type":"mixed","inet6_address":"::1"}, "text", {"type":"socks"}])");
    config["outbounds"] = json::parse(R"([{"type":"direct","inet6_address":"keep"}])");
    a.config = config.dump();
    ASSERT_EQ(s.vpnStart(a).toJson(), kStarted);

    const json handed = json::parse(coreReport()["config"].get<std::string>());
    EXPECT_EQ(handed["inbounds"],
              json::parse(R"([{"type":"tun","mtu":9000},{"type":"mixed"},"text",{"type":"socks"}])"));
    EXPECT_EQ(handed["outbounds"][0]["inet6_address"], "keep");
    const auto m = messages();
    // One line is logged for each removed member, so two entries give two lines.
    EXPECT_EQ(std::count(m.begin(), m.end(), "Removed inet6_address from config for IPv6 compatibility"), 2);
}

// Text that is not JSON, and JSON nested far deeper than any configuration (writing it out again
// would recurse once per level), are handed over exactly as received.
TEST_F(SessionTest, ConfigurationThatIsNotJsonIsHandedOverUnchanged) {
    // This configuration cannot carry orders for the core, so the report path is given when the
    // core is installed.
    t::installCore(hostFolder, json{{"report", report}}.dump());
    auto& s = make();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The log grows over both rounds, so the expected number of refusals is 1 after the first and
    // 2 after the second.
    int refused = 0;
    for (const std::string& config : {std::string("not json {\"inet6_address\":1"), deep}) {
        SCOPED_TRACE(config.substr(0, 40));
        std::filesystem::remove(report);
        StartArgs a = args();
        a.config = config;
        ASSERT_EQ(s.vpnStart(a).toJson(), kStarted);
        EXPECT_EQ(coreReport()["config"], a.config);
        const auto lines = messages();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.find("[E2004] Failed to parse config for IPv6 strip, using original config")
                                           != std::string::npos;
                                }),
                  ++refused);
        // Without this stop the second round would be refused with 1002 as already started.
        s.vpnStop(0);
    }
}

TEST_F(SessionTest, SecondStartIsRefusedAndLeavesTheRunningCoreAlone) {
    t::installCore(hostFolder);
    auto& s = make();
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    const auto pid = s.coreProcessId();

    EXPECT_EQ(s.vpnStart(args()).toJson(),
              R"({"errorCode":1002,"errorMessage":"sub process already started","errorDetails":""})");
    EXPECT_TRUE(logHas("[E3002] vpnStart: Core process already running, pid=" + std::to_string(pid)));
    EXPECT_EQ(s.coreProcessId(), pid);
    EXPECT_TRUE(t::processAlive(pid));
    EXPECT_EQ(s.vpnCheck(), 1);
}

TEST_F(SessionTest, ConcurrentStartsLaunchOneCore) {
    // The late marker keeps the first start waiting for 300 ms, so the second very likely arrives
    // while it is still under way.
    t::installCore(hostFolder, json{{"marker", "delay"}, {"marker_delay_ms", 300}}.dump());
    auto& s = make();
    std::string first, second;
    std::thread a([&] { first = s.vpnStart(args()).toJson(); });
    std::thread b([&] { second = s.vpnStart(args()).toJson(); });
    a.join();
    b.join();
    // Either thread may win, so the sum is checked: 0 + 1002 is right, two launches would give 0
    // and two refusals 2004.
    const int codes = json::parse(first)["errorCode"].get<int>() + json::parse(second)["errorCode"].get<int>();
    EXPECT_EQ(codes, 1002);
    const auto m = messages();
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(), [](const std::string& l) { return l.rfind("Started process ", 0) == 0; }), 1);
}

TEST_F(SessionTest, StopBeforeAnyStartIsAlreadyStopping) {
    auto& s = make();
    EXPECT_EQ(s.vpnStop(0), 0);
    // The whole log is compared, so a stop with nothing to stop must write these two lines and
    // nothing else.
    EXPECT_EQ(messages(), (std::vector<std::string>{"vpnStop called with stopType: 0", "VPN already stopping"}));
}

TEST_F(SessionTest, StopTerminatesTheCoresChildFirst) {
    t::installCore(hostFolder);
    auto& s = make();
    ASSERT_EQ(s.vpnStart(args({{"child", true}})).toJson(), kStarted);
    const json r = coreReport();
    const auto core = r["pid"].get<unsigned long>();
    const auto child = r["child_pid"].get<unsigned long>();
    // An id of 0 would mean the core has no child, and the order checked below would have no
    // meaning.
    ASSERT_NE(child, 0u);

    EXPECT_EQ(s.vpnStop(0), 0);

    const auto m = messages();
    const int stop = t::indexOf(m, "vpnStop called with stopType: 0");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(m[stop + 1], "try to stop vpn");
    // Windows gives console programs a console host child of their own; those come and go
    // with the tree too, but the core's own child must go before the core, and the core last.
    const int childLine = t::indexOf(m, "Terminated process PID: " + std::to_string(child), stop);
    const int coreLine = t::indexOf(m, "Terminated process PID: " + std::to_string(core), stop);
    EXPECT_GT(childLine, stop + 1);
    EXPECT_GT(coreLine, childLine);
    // Searching on from the line after the core's finds no further termination, so the core was
    // the last to go.
    EXPECT_EQ(t::indexOf(m, "Terminated process PID: ", coreLine + 1), -1);
    // The log line may come before the system has fully removed the process, so its end is waited
    // for.
    EXPECT_TRUE(t::waitUntil([&] { return !t::processAlive(child) && !t::processAlive(core); }, 5s));
    EXPECT_EQ(s.vpnCheck(), 0);
    EXPECT_EQ(s.coreProcessId(), 0u);
    EXPECT_TRUE(s.isStopped());
}

TEST_F(SessionTest, SwitchBeforeAnyStartIsNotSent) {
    auto& s = make();
    EXPECT_EQ(s.vpnSwitchNode("1.2.3.4", 8388, "aes-256-gcm", "pw"), -1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"vpnSwitchNode: port=8388",
                                        "[E3007] vpnSwitchNode: VPN not connected (connected=0) or pipe null=1"}));
}

TEST_F(SessionTest, SwitchAndForceGcReachTheCoreAsSingleLines) {
    t::installCore(hostFolder);
    auto& s = make();
    // If this wrote anything to the core's input, the exact comparison below would find an extra
    // line.
    s.vpnForceGC();  // not connected: nothing to send
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);

    const std::string password = "s3cr\"et \xE5\xAF\x86";
    EXPECT_EQ(s.vpnSwitchNode("5.6.7.8", 8388, "chacha20-ietf-poly1305", password), 0);
    s.vpnForceGC();
    // The keys are in alphabetical order, the quote in the password is escaped and its UTF-8 bytes
    // pass unchanged. Each command ends in a newline, which is how the core tells them apart.
    const std::string expected =
        "{\"cmd\":\"switchNode\",\"method\":\"chacha20-ietf-poly1305\",\"password\":"
        "\"s3cr\\\"et \xE5\xAF\x86\",\"port\":8388,\"server\":\"5.6.7.8\"}\n"
        "{\"cmd\":\"forceGC\"}\n";
    // The core copies its input to the file in its own time, so the test waits for the full length
    // before comparing.
    ASSERT_TRUE(t::waitUntil([&] { return t::readText(stdinLog).size() >= expected.size(); }, 5s));
    EXPECT_EQ(t::readText(stdinLog), expected);
    EXPECT_TRUE(logHas("vpnSwitchNode: sent to core (port=8388)"));
    EXPECT_EQ(t::readText(log->filePath()).find("s3cr"), std::string::npos) << "the password must never be logged";
}

TEST_F(SessionTest, SwitchToADeadCoreFailsWithoutKillingTheHost) {
    t::installCore(hostFolder);
    auto& s = make();
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    // The core is ended from outside, without the session being told. On POSIX a write to a broken
    // pipe raises SIGPIPE, which by default would end the whole test program instead of returning
    // -1.
    ASSERT_EQ(velunar::platform::terminateProcessById(s.coreProcessId(), 1),
              velunar::platform::TerminateOutcome::Terminated);
    // The pipe breaks once the last of the core's threads is gone; until then writes still land.
    EXPECT_TRUE(t::waitUntil([&] { return s.vpnSwitchNode("5.6.7.8", 1, "m", "p") == -1; }, 5s));
    EXPECT_TRUE(logHas("[E3007] vpnSwitchNode: failed to write to core stdin"));
}

TEST_F(SessionTest, DyingCoreIsRelaunchedAfterThreeSeconds) {
    t::installCore(hostFolder);
    auto& s = make();
    // Every launch of this core ends 200 ms after its marker.
    ASSERT_EQ(s.vpnStart(args({{"die_after_ms", 200}})).toJson(), kStarted);
    const auto first = s.coreProcessId();

    ASSERT_TRUE(waitForLog("Retrying startVelunar1 in 3000ms (Attempt 1/3)", 10s));
    // Taken when the line was noticed, slightly after it was written. That is why the wait is
    // checked against 2950 ms and not the full 3000.
    const auto retryLogged = std::chrono::steady_clock::now();
    EXPECT_TRUE(logHas("Process " + std::to_string(first) + " exited with code 3"));
    // The id may be 0 between the death and the relaunch, so a change alone does not show that a
    // new core runs.
    ASSERT_TRUE(t::waitUntil([&] { return s.coreProcessId() != 0 && s.coreProcessId() != first; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - retryLogged, 2950ms);
    EXPECT_EQ(s.restartAttempts(), 1);
    EXPECT_EQ(s.vpnCheck(), 1);
}

class FastSessionTest : public SessionTest {
protected:
    // Hides the base function and does not override it, since that one is not virtual. make()
    // without arguments would still use the normal timing, so these tests must pass options()
    // themselves.
    SessionOptions options() const {
        SessionOptions o = SessionTest::options();
        o.timing.monitorFirstWait = 50ms;
        o.timing.monitorPoll = 20ms;
        o.timing.restartStep = 100ms;
        return o;
    }
};

TEST_F(FastSessionTest, FourthDeathStopsTheSession) {
    t::installCore(hostFolder);
    auto& s = make(options());
    ASSERT_EQ(s.vpnStart(args({{"die_after_ms", 100}})).toJson(), kStarted);

    ASSERT_TRUE(waitForLog("[E3008] vpnStop called with velunar1 failed, stop all process", 15s));
    // This copy is taken once the final error is logged; lines the stop writes afterwards are not
    // in it.
    const auto m = messages();
    const int a1 = t::indexOf(m, "Retrying startVelunar1 in 100ms (Attempt 1/3)");
    const int a2 = t::indexOf(m, "Retrying startVelunar1 in 200ms (Attempt 2/3)");
    // The wait is the attempt number times restartStep: 100, 200 and 300 ms. The first start and
    // three retries make the four launches counted below.
    const int a3 = t::indexOf(m, "Retrying startVelunar1 in 300ms (Attempt 3/3)");
    EXPECT_TRUE(a1 >= 0 && a1 < a2 && a2 < a3) << a1 << " " << a2 << " " << a3;
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(), [](const std::string& l) { return l.rfind("Started process ", 0) == 0; }), 4);
    EXPECT_EQ(t::indexOf(m, "Attempt 4"), -1);
    EXPECT_EQ(s.vpnCheck(), 0);
    // The error line is written before the stop has reaped the core and cleared the count.
    EXPECT_TRUE(t::waitUntil([&] { return s.restartAttempts() == 0; }, 5s));
    EXPECT_TRUE(s.isStopped());
    // Restarts wrote the hand-off file again and removed it each time.
    EXPECT_EQ(std::count(m.begin(), m.end(), "Config file removed: " + configPath()), 4);
    EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(FastSessionTest, StopDuringTheRestartWaitPreventsTheRelaunch) {
    t::installCore(hostFolder);
    SessionOptions o = options();
    // The wait is long enough for the stop to land inside it once the first attempt has been
    // logged.
    o.timing.restartStep = 2000ms;
    auto& s = make(o);
    ASSERT_EQ(s.vpnStart(args({{"die_after_ms", 50}})).toJson(), kStarted);
    ASSERT_TRUE(waitForLog("(Attempt 1/3)", 5s));
    s.vpnStop(0);
    // Longer than the 2000 ms wait, so a relaunch that ignored the stop would have happened by
    // now.
    std::this_thread::sleep_for(2500ms);
    const auto m = messages();
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(), [](const std::string& l) { return l.rfind("Started process ", 0) == 0; }), 1);
    EXPECT_EQ(s.coreProcessId(), 0u);
}

TEST_F(FastSessionTest, AnOldMonitorNeverTouchesANewerCore) {
    t::installCore(hostFolder);
    auto& s = make(options());
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    // The first core's monitor may still be about to poll when the second core starts. It must not
    // take the new core for its own or report the old one as dead.
    s.vpnStop(0);
    ASSERT_EQ(s.vpnStart(args()).toJson(), kStarted);
    const auto pid = s.coreProcessId();
    std::this_thread::sleep_for(300ms);  // several polls of both monitors
    EXPECT_EQ(s.coreProcessId(), pid);
    EXPECT_TRUE(t::processAlive(pid));
    EXPECT_EQ(s.vpnCheck(), 1);
    EXPECT_FALSE(logHas("Retrying"));
}

TEST_F(SessionTest, SilentCoreIsGivenUpAfterTheHandshakeLimit) {
    t::installCore(hostFolder);
    SessionOptions o = options();
    o.timing.handshakeLimit = 2000ms;  // long enough for a slow start of the core itself
    auto& s = make(o);
    const json r = json::parse(s.vpnStart(args({{"marker", "never"}})).toJson());
    EXPECT_EQ(r["errorCode"], 1007);
    EXPECT_EQ(r["errorDetails"], "Failed to detect successful startup message.");
    // The session has already cleared its record, so the id has to come from the core's own
    // report.
    const auto silent = coreReport()["pid"].get<unsigned long>();
    EXPECT_TRUE(t::waitUntil([&] { return !t::processAlive(silent); }, 5s));
    EXPECT_EQ(s.coreProcessId(), 0u);
    // Nothing is left recorded, so the next start is not refused.
    EXPECT_EQ(s.vpnStart(args()).toJson(), kStarted);
}

TEST_F(SessionTest, StopWhileAStartIsPreparingMakesTheStartFail) {
    t::installCore(hostFolder);
    SessionOptions o = options();
    // The hook is part of the options and so exists before the session does; the pointer is filled
    // in before the start uses it.
    Session* self = nullptr;
    // The stop is called in the middle of the start, so a lock held across this hook that vpnStop
    // also needs would hang the test.
    o.beforeLaunch = [&self] { self->vpnStop(0); };
    auto& s = make(o);
    self = &s;
    const json r = json::parse(s.vpnStart(args()).toJson());
    EXPECT_NE(r["errorCode"], 0);
    EXPECT_EQ(r["errorMessage"], "Failed to connect to VPN");
    EXPECT_EQ(s.vpnCheck(), 0);
    // The start notices the stop before launching, so there is no core to clean up, but the
    // hand-off file must still be removed.
    EXPECT_FALSE(logHas("Starting process"));
    EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(SessionTest, FailedHostsStepIsNotedAndTheStartGoesOn) {
    t::installCore(hostFolder);
    // Built directly to give it a preparation step whose hosts path was never created. Keeping it
    // in the fixture's member lets TearDown stop it.
    session = std::make_unique<Session>(
        log, std::make_shared<SystemPreparation>(*log, SystemPreparation::Options{{}, dir.sub("no-hosts")}), options());
    EXPECT_EQ(session->vpnStart(args()).toJson(), kStarted);
    EXPECT_TRUE(logHas("Failed to clear hosts file, VPN may have DNS routing issues"));
}

}  // namespace
