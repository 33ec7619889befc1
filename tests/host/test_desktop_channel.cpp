// The desktop channel as the app sees it: calls encoded by the real codec go through a real
// messenger pair to the host's handler, whose work runs on its own thread in order.
#include "host/channel/desktop_channel.h"

#include "tests/support/run_task.h"

#include <engine/messenger.h>
#include <engine/method_channel.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace velunar::host;
using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;
namespace desktop = velunar::contract::desktop;
using namespace std::chrono_literals;
using testsupport::runTask;

namespace {

// Joins a DesktopChannel and an app-side MethodChannel through a messenger pair, with a recording
// backend in place of the system. Members are destroyed in reverse order, so both channels go
// before the messengers they hold raw pointers to, and the mutex and recorded state outlive the
// channel whose thread uses them.
class DesktopChannelTest : public ::testing::Test {
protected:
    std::mutex mutex;
    std::vector<bool> seen;  // every change the backend was asked for, in order
    bool enabled = false;
    std::unique_ptr<tressel::BinaryMessenger> hostEnd, appEnd;
    std::unique_ptr<DesktopChannel> channel;
    std::unique_ptr<tressel::MethodChannel> app;

    void SetUp() override {
        auto pair = tressel::BinaryMessenger::createPair();
        hostEnd = std::move(pair.first);
        appEnd = std::move(pair.second);
        StartAtLoginBackend backend;
        // The backend is called on the channel's work thread while the tests read the same fields
        // on theirs, so every access takes the mutex.
        backend.isEnabled = [this] {
            std::lock_guard lock(mutex);
            return enabled;
        };
        backend.setEnabled = [this](bool on, std::string*) {
            // The pause comes before the lock, so a test reading the state is not held up by it.
            std::this_thread::sleep_for(20ms);  // a slow scheduler must not reorder the calls
            std::lock_guard lock(mutex);
            seen.push_back(on);
            enabled = on;
            return true;
        };
        channel = std::make_unique<DesktopChannel>(hostEnd.get(), backend);
        app = std::make_unique<tressel::MethodChannel>(appEnd.get(), DesktopChannel::kName);
    }

    // Waits for the reply, so calls made this way run strictly one after another; the ordering
    // test uses invokeMethod directly to have several under way.
    MethodReply call(const char* method, EncodableValue args = EncodableValue()) {
        return runTask(app->invoke(method, std::move(args), 10s));
    }
    static EncodableValue enabledArg(EncodableValue v) {
        return EncodableValue(EncodableMap{{EncodableValue(desktop::key::kEnabled), std::move(v)}});
    }
};

TEST_F(DesktopChannelTest, ChangesLandInTheOrderTheyWereAskedAndTheStateReadsBack) {
    // The slots exist before the first call, so each callback can store its reply by index
    // whatever order the replies come in.
    std::vector<MethodReply> replies(3);
    int done = 0;
    for (int i = 0; i < 3; ++i)
        app->invokeMethod(desktop::method::kSetStartAtLogin, enabledArg(EncodableValue(i % 2 == 0)),
                          [&, i](MethodReply r) {
                              replies[i] = std::move(r);
                              ++done;
                          });
    // The callbacks hold references to the locals above, so all three must have run before the
    // test goes on.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done == 3; }));
    for (const auto& r : replies) EXPECT_TRUE(r.isSuccess()) << r.message;
    {
        std::lock_guard lock(mutex);
        // The values come from i % 2 == 0 for i = 0, 1, 2, hence true, false, true. The last one
        // decides the state read back below.
        EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    }
    const MethodReply state = call(desktop::method::kStartAtLogin);
    ASSERT_TRUE(state.isSuccess());
    // getIf gives null when the reply holds another type, so this must stop the test before the
    // pointer is followed.
    ASSERT_NE(state.value.getIf<bool>(), nullptr);
    EXPECT_TRUE(*state.value.getIf<bool>());
}

TEST_F(DesktopChannelTest, MalformedOrUnknownCallsChangeNothing) {
    struct Case {
        const char* name;
        const char* method;
        EncodableValue args;
        MethodReply::Kind kind;
    };
    // Flags are not converted: the text "yes" and the number 1 are errors just like a missing
    // argument, while an unknown name gets its own kind of reply.
    const Case cases[] = {
        {"no arguments", desktop::method::kSetStartAtLogin, EncodableValue(), MethodReply::Kind::Error},
        {"text for a flag", desktop::method::kSetStartAtLogin, enabledArg(EncodableValue(std::string("yes"))),
         MethodReply::Kind::Error},
        {"number for a flag", desktop::method::kSetStartAtLogin, enabledArg(EncodableValue(int32_t(1))),
         MethodReply::Kind::Error},
        {"unknown method", "deleteEverything", EncodableValue(), MethodReply::Kind::NotImplemented},
    };
    for (const auto& c : cases) {
        const MethodReply r = call(c.method, c.args);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        // The failure code is checked only for error replies; the unknown method is judged by its
        // kind alone.
        if (c.kind == MethodReply::Kind::Error) EXPECT_EQ(r.code, desktop::kFailed) << c.name;
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.empty());
}

#if !defined(_WIN32)
// Without a task scheduler the logon task is refused with the reason, never reported as made.
TEST(DesktopChannelLogonTask, RefusedWhereThereIsNoScheduler) {
    // Declared before both channels so that it is destroyed after them; they only borrow its two
    // ends.
    auto pair = tressel::BinaryMessenger::createPair();
    DesktopChannel channel(pair.first.get(), logonTaskBackend("/opt/velunar/velunar"));
    tressel::MethodChannel app(pair.second.get(), DesktopChannel::kName);
    const MethodReply set = runTask(app.invoke(
        desktop::method::kSetStartAtLogin,
        EncodableValue(EncodableMap{{EncodableValue(desktop::key::kEnabled), EncodableValue(true)}}), 10s));
    EXPECT_EQ(set.kind, MethodReply::Kind::Error);
    EXPECT_NE(set.message.find("unsupported"), std::string::npos) << set.message;
    const MethodReply state = runTask(app.invoke(desktop::method::kStartAtLogin, EncodableValue(), 10s));
    ASSERT_TRUE(state.isSuccess());
    // A reply that is not a flag counts as true here and so fails the comparison, instead of
    // following a null pointer.
    EXPECT_EQ(state.value.getIf<bool>() ? *state.value.getIf<bool>() : true, false);
}
#endif

}  // namespace
