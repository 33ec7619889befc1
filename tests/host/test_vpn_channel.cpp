// The VPN channel as the app sees it: calls encoded by the real codec go through a real
// messenger pair to the host's handler, which works on a real session and stand-in core.
#include "host/channel/vpn_channel.h"

#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"

#include "tests/support/host_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/session_rig.h"

#include <engine/messenger.h>
#include <engine/method_channel.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

using namespace velunar::host;
using tressel::EncodableList;
using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;
namespace t = velunar::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Wraps plain C strings as the keys the codec expects. A key given twice keeps its last value.
EncodableMap map(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
    EncodableMap m;
    for (const auto& [k, v] : items) m[EncodableValue(k)] = v;
    return m;
}

// The event loop runs while the host's workers post their replies.
bool spinUntil(const std::function<bool()>& done) { return testsupport::spinUntil(done, 15s); }

// Fields are destroyed in reverse order, so both channel objects go before the messenger ends they
// hold as raw pointers. Keep the messengers declared above them.
class VpnChannelTest : public ::testing::Test {
protected:
    t::TempDir dir;
    t::SessionRig rig{dir.path()};
    std::string host = rig.hostFolder();
    std::shared_ptr<HostLog> log = rig.log();
    std::shared_ptr<Session> session;
    std::unique_ptr<tressel::BinaryMessenger> hostEnd, appEnd;
    std::unique_ptr<VpnChannel> channel;
    std::unique_ptr<tressel::MethodChannel> app;

    // Both ends must use the same channel name, or the app's calls would not find the host's
    // handler. The session is created but not started, so each test begins disconnected.
    void SetUp() override {
        session = rig.make();
        auto pair = tressel::BinaryMessenger::createPair();
        hostEnd = std::move(pair.first);
        appEnd = std::move(pair.second);
        channel = std::make_unique<VpnChannel>(hostEnd.get(), session);
        app = std::make_unique<tressel::MethodChannel>(appEnd.get(), VpnChannel::kName);
    }
    // The stop comes first so that no core is left running, and the channel goes while its
    // messenger end is still alive.
    void TearDown() override {
        session->vpnStop(0);
        channel.reset();
    }

    // Sends one call and runs the event loop until the reply arrives. The reply and the counter
    // are shared with the callback, because after a timeout it may still run when this function
    // has returned. Without a reply the test is marked as failed and a default reply is returned,
    // so the caller can go on.
    MethodReply call(const std::string& method, const EncodableValue& args = EncodableValue()) {
        auto reply = std::make_shared<std::optional<MethodReply>>();
        auto count = std::make_shared<int>(0);
        app->invokeMethod(method, args, [reply, count](MethodReply r) {
            ++*count;
            *reply = std::move(r);
        });
        EXPECT_TRUE(spinUntil([&] { return reply->has_value(); })) << method << " got no reply";
        // A second answer would arrive on the same loop; give it the chance to show.
        QCoreApplication::processEvents();
        EXPECT_EQ(*count, 1);
        return reply->value_or(MethodReply{});
    }

    // A complete, valid set of arguments that tests then spoil one entry at a time. The integer
    // types are spelled out because the host tells 32-bit from 64-bit values. An empty host name
    // makes the start itself fail after the arguments were accepted.
    static EncodableMap startArgs(const std::string& hostName = "node.example") {
        return map({{"tunId", "t"},
                    {"uuid", "u"},
                    {"host", hostName},
                    {"port", int32_t{443}},
                    {"method", "aes-256-gcm"},
                    {"global", false},
                    {"config", "{\"inbounds\":[]}"},
                    {"timeout_seconds", int32_t{30}}});
    }
    bool logHas(const std::string& text) const { return t::contains(t::logMessages(log->filePath()), text); }
};

// The assertion on the kind leaves only this helper, so the calling test continues with its next
// check. Details default to null, which means that an error expected to carry none is checked for
// that too.
void expectError(const MethodReply& r, const std::string& code, const std::string& message,
                 const EncodableValue& details = EncodableValue()) {
    ASSERT_EQ(r.kind, MethodReply::Kind::Error) << code;
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.details, details) << tressel::describe(r.details);
}

// The arguments come from a function, so they are built only when their case runs.
struct BadStart {
    const char* name;
    std::function<EncodableValue()> args;
    const char* message;
};

// Each map case changes a single entry of a valid set, so the error can only come from that entry.
// The code is the same throughout and the message tells the kinds apart: not a map, a wrong type
// or a missing key.
TEST_F(VpnChannelTest, StartVpnArgumentsAreCheckedBeforeAnyWork) {
    const std::vector<BadStart> cases{
        {"list", [] { return EncodableValue(EncodableList{EncodableValue(1)}); }, "Invalid arguments for vpnStart"},
        {"port as text",
         [] {
             auto m = startArgs();
             m[EncodableValue("port")] = EncodableValue("443");
             return EncodableValue(m);
         },
         "bad variant access"},
        {"port as 64-bit",
         [] {
             auto m = startArgs();
             // The value 443 would fit in 32 bits; the wider type alone gets it refused.
             m[EncodableValue("port")] = EncodableValue(int64_t{443});
             return EncodableValue(m);
         },
         "bad variant access"},
        {"global as number",
         [] {
             auto m = startArgs();
             m[EncodableValue("global")] = EncodableValue(int32_t{1});
             return EncodableValue(m);
         },
         "bad variant access"},
        {"null config",
         [] {
             auto m = startArgs();
             // A null value is still a present key, so it fails as a wrong type and not as a
             // missing key like the case below.
             m[EncodableValue("config")] = EncodableValue();
             return EncodableValue(m);
         },
         "bad variant access"},
        {"no timeout",
         [] {
             auto m = startArgs();
             m.erase(EncodableValue("timeout_seconds"));
             return EncodableValue(m);
         },
         "invalid map<K, T> key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(call("startVpn", c.args()), "Invalid arguments", c.message);
    }
    // The answers alone would not show that the check came before the work; the missing log line
    // does.
    EXPECT_FALSE(logHas("VPN START")) << "no worker may have started";
}

TEST_F(VpnChannelTest, StartStopAndCheckFollowTheSession) {
    const auto started = call("startVpn", EncodableValue(startArgs()));
    ASSERT_TRUE(started.isSuccess()) << started.code << " " << started.message;
    EXPECT_EQ(started.value, EncodableValue(int32_t{0}));
    // The start used the tunnel id "t" and this asks with "u", yet the answer is true: the check
    // reports the session's state whatever id is given. The later call without arguments works as
    // well.
    EXPECT_EQ(call("checkVpn", EncodableValue(map({{"tunId", "u"}}))).value, EncodableValue(true));
    EXPECT_EQ(call("stopVpn", EncodableValue(EncodableMap{})).value, EncodableValue(int32_t{0}));
    EXPECT_EQ(call("checkVpn").value, EncodableValue(false));
}

// An error from the session arrives in three parts: its number as text in the code, a message for
// the user, and the technical reason in the details.
TEST_F(VpnChannelTest, StartFailureCarriesTheCodeAndTexts) {
    expectError(call("startVpn", EncodableValue(startArgs(""))), "1003",
                "Failed to resolve the node domain name, please pull down to refresh the node list",
                EncodableValue("host parameter is empty"));
}

// Both calls are sent before the loop is awaited, so the second meets a start in progress or just
// finished. Either may win, which is why the test requires exactly one success and then looks at
// whichever was refused.
TEST_F(VpnChannelTest, TwoStartsAtOnceGetOneAnswerEach) {
    std::optional<MethodReply> a, b;
    app->invokeMethod("startVpn", EncodableValue(startArgs()), [&](MethodReply r) { a = std::move(r); });
    app->invokeMethod("startVpn", EncodableValue(startArgs()), [&](MethodReply r) { b = std::move(r); });
    ASSERT_TRUE(spinUntil([&] { return a && b; }));
    EXPECT_NE(a->isSuccess(), b->isSuccess());
    const auto& refused = a->isSuccess() ? *b : *a;
    // The details are an empty string here, not null, and the comparison tells the two apart.
    expectError(refused, "1002", "sub process already started", EncodableValue(""));
}

TEST_F(VpnChannelTest, StopBeforeAnyStartAnswersZero) {
    EXPECT_EQ(call("stopVpn").value, EncodableValue(int32_t{0}));
}

// Well-formed arguments reach the session, which fails because no core is running. Malformed ones
// are answered earlier: a value that is no map has its own code, while a missing key or a wrong
// type gives code 1 with false as the details.
TEST_F(VpnChannelTest, SwitchNodeErrors) {
    const auto node = map({{"server", "1.2.3.4"}, {"port", int32_t{8388}}, {"method", "m"}, {"password", "p"}});
    expectError(call("switchNode", EncodableValue(node)), "E3007", "Failed to switch node");
    expectError(call("switchNode", EncodableValue(int32_t{5})), "E2005", "Invalid arguments for switchNode");
    auto missing = node;
    missing.erase(EncodableValue("password"));
    expectError(call("switchNode", EncodableValue(missing)), "1", "invalid map<K, T> key", EncodableValue(false));
    auto wrong = node;
    wrong[EncodableValue("port")] = EncodableValue("8388");
    expectError(call("switchNode", EncodableValue(wrong)), "1", "bad variant access", EncodableValue(false));
}

// The same node that fails without a core is accepted once a start has succeeded, so the
// difference lies in the session and not in the arguments.
TEST_F(VpnChannelTest, SwitchNodeWhileConnectedAnswersZero) {
    ASSERT_TRUE(call("startVpn", EncodableValue(startArgs())).isSuccess());
    const auto node = map({{"server", "1.2.3.4"}, {"port", int32_t{8388}}, {"method", "m"}, {"password", "p"}});
    EXPECT_EQ(call("switchNode", EncodableValue(node)).value, EncodableValue(int32_t{0}));
}

// The name of the event is read from "eventName", although the error text spells it differently. A
// null name counts as missing, and a list is refused before any key is looked up.
TEST_F(VpnChannelTest, ForceGcLogEventAndUnknownMethods) {
    const auto gc = call("forceGC");
    EXPECT_TRUE(gc.isSuccess());
    EXPECT_TRUE(gc.value.isNull());

    expectError(call("logEvent", EncodableValue(EncodableList{})), "Invalid arguments",
                "Invalid arguments for logEvent");
    expectError(call("logEvent", EncodableValue(map({{"event_parameters", EncodableMap{}}}))), "Invalid arguments",
                "event_name is required");
    expectError(call("logEvent", EncodableValue(map({{"eventName", EncodableValue()}}))), "Invalid arguments",
                "event_name is required");
    EXPECT_EQ(call("logEvent", EncodableValue(map({{"eventName", "open"}}))).value, EncodableValue(true));

    EXPECT_EQ(call("restartVpn").kind, MethodReply::Kind::NotImplemented);
    // Method names are compared with case, so valid arguments do not help a name with a capital S.
    EXPECT_EQ(call("StartVpn", EncodableValue(startArgs())).kind, MethodReply::Kind::NotImplemented);
}

TEST_F(VpnChannelTest, LoggedErrorsReachTheAppFromAnyThread) {
    std::vector<EncodableValue> received;
    // A second channel object on the app's end, under the same name, receives what the host sends
    // on its own initiative.
    tressel::MethodChannel appSide(appEnd.get(), VpnChannel::kName);
    appSide.setMethodCallHandler([&](const tressel::MethodCall& c, tressel::MethodResult r) {
        if (c.method == "onNativeError") received.push_back(c.arguments);
        r.success();
    });
    log->setHook(channel->errorSender());

    // Joining at once makes the order certain: the error is logged before the warning, so the two
    // can be checked by position.
    std::thread([this] { log->error(3007, "vpnSwitchNode: failed to write to core stdin"); }).join();
    log->warn(4003, "hosts", "{\"gle\":2}");
    log->info("not sent");
    ASSERT_TRUE(spinUntil([&] { return received.size() >= 2; }));
    // The wait ends at two messages. This extra turn lets a wrongly sent info line show up before
    // the exact count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 2u);
    // The text is the log message with its code in front, 3007 becoming "[E3007]". Extra data, as
    // in the warning, follows after a bar.
    EXPECT_EQ(
        received[0],
        EncodableValue(map({{"level", "error"}, {"message", "[E3007] vpnSwitchNode: failed to write to core stdin"}})));
    EXPECT_EQ(received[1], EncodableValue(map({{"level", "warning"}, {"message", "[E4003] hosts | {\"gle\":2}"}})));

    // Once the channel is gone the hook sends nothing and breaks nothing.
    channel.reset();
    // The log still holds the hook here, so the hook must cope with outliving the channel that
    // made it.
    EXPECT_NO_THROW(log->error(1, "after"));
}

}  // namespace

// The host ends while a start still waits for a core that never says it started: the session
// gives the start up and ends that core, and closing the session and the channel joins every
// thread (the start worker, the core's monitor). The handshake limit is far beyond the test's
// own time limit, so a start that is not given up shows as a hang; a thread left behind shows
// as a leak in the sanitizer build.
TEST_F(VpnChannelTest, ExitWithAStartInFlightJoinsItsThreads) {
    // Must be written before the start, since it is what keeps the core silent.
    t::writeText(host + "/core/devcore.json", R"({"marker":"never"})");
    SessionOptions o = rig.options();
    o.timing.handshakeLimit = std::chrono::minutes(30);
    // A session of its own with the long limit. It shares the rig's log with the fixture's
    // session, which stays idle and is the one that the teardown stops.
    auto slow = rig.make(o);
    auto pair = tressel::BinaryMessenger::createPair();
    auto slowChannel = std::make_unique<VpnChannel>(pair.first.get(), slow);
    tressel::MethodChannel slowApp(pair.second.get(), VpnChannel::kName);

    auto reply = std::make_shared<std::optional<MethodReply>>();
    slowApp.invokeMethod("startVpn", EncodableValue(startArgs()), [reply](MethodReply r) { *reply = std::move(r); });
    // Closing before the core exists would test a different path, so wait until the start has
    // launched it and is waiting for the handshake.
    ASSERT_TRUE(spinUntil([&] { return slow->coreProcessId() != 0; })) << "the core was never launched";
    // Kept now because the session reports 0 after closing, and the process must still be looked
    // up then.
    const auto pid = slow->coreProcessId();
    EXPECT_TRUE(t::processAlive(pid));

    // The order matters: closing makes the waiting start give up. Destroying the channel first
    // would join a worker that could wait for the whole handshake limit.
    slow->close();
    slowChannel.reset();  // joins the worker, which has given the start up by now
    EXPECT_FALSE(slow->vpnCheck());
    EXPECT_EQ(slow->coreProcessId(), 0u);
    // The process may take a moment to vanish from the system after the session has let go of it,
    // so this check polls.
    EXPECT_TRUE(t::waitUntil([&] { return !t::processAlive(pid); }, 5s));
    EXPECT_TRUE(logHas("Start abandoned: the host is closing"));
    slow.reset();
}
