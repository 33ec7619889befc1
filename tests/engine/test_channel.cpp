/*
 * Tests method calls between the two ends of an in-process messenger pair. The fixture puts a
 * channel of the same name on the host end and on the app end; a call invoked on one goes to the
 * handler on the other, and its MethodResult carries the answer back. Replies are delivered
 * through the event loop, so the tests either run a task to its end or pump events themselves.
 * Several cases cover threads, late answers and a channel that goes away early.
 */
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QThread>
#include <QTimer>

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tressel;
using namespace std::chrono_literals;

namespace {

// Runs a task to completion on the test's event loop.

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = BinaryMessenger::createPair();
        m_host = std::move(pair.first);
        m_app = std::move(pair.second);
        m_hostChannel = std::make_unique<MethodChannel>(m_host.get(), "com.tallowmere.velunar/vpn");
        m_appChannel = std::make_unique<MethodChannel>(m_app.get(), "com.tallowmere.velunar/vpn");
    }
    // Members are destroyed in reverse order, so the channels go before the messengers they hold
    // raw pointers to. Swapping these two lines would leave the channels with dangling pointers.
    std::unique_ptr<BinaryMessenger> m_host, m_app;
    std::unique_ptr<MethodChannel> m_hostChannel, m_appChannel;
};

}  // namespace

TEST_F(ChannelTest, RepliesOfEveryKindReachTheCaller) {
    m_hostChannel->setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "ok")
            result.success(call.arguments);
        else if (call.method == "fail")
            result.error("E3007", "Failed to switch node");
        else
            result.notImplemented();
    });
    // The argument comes back unchanged, which also shows that the integer keeps its type on the
    // way there and back.
    const auto ok = testsupport::runTask(m_appChannel->invoke("ok", EncodableValue(int32_t{5}), 2s));
    EXPECT_EQ(ok.kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok.value, EncodableValue(int32_t{5}));

    const auto fail = testsupport::runTask(m_appChannel->invoke("fail", {}, 2s));
    EXPECT_EQ(fail.kind, MethodReply::Kind::Error);
    EXPECT_EQ(fail.code, "E3007");
    EXPECT_EQ(fail.message, "Failed to switch node");
    EXPECT_TRUE(fail.details.isNull());

    EXPECT_EQ(testsupport::runTask(m_appChannel->invoke("other", {}, 2s)).kind, MethodReply::Kind::NotImplemented);
}

TEST_F(ChannelTest, EachEndOnlyReachesTheOtherEndsHandler) {
    int hostCalls = 0;
    int appCalls = 0;
    m_hostChannel->setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        ++hostCalls;
        r.success();
    });
    m_appChannel->setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        ++appCalls;
        r.success();
    });
    testsupport::runTask(m_appChannel->invoke("checkVpn", {}, 2s));
    // Both directions use the same channel name, so a call that looped back to its own end would
    // raise the wrong counter.
    testsupport::runTask(m_hostChannel->invoke("onNativeError", {}, 2s));
    EXPECT_EQ(hostCalls, 1);
    EXPECT_EQ(appCalls, 1);
}

TEST_F(ChannelTest, WithoutHandlerTheCallIsNotImplemented) {
    EXPECT_EQ(testsupport::runTask(m_appChannel->invoke("forceGC", {}, 2s)).kind, MethodReply::Kind::NotImplemented);
}

TEST_F(ChannelTest, NoReplyLeavesTheCallerWaitingUntilItsLimit) {
    std::optional<MethodResult> kept;
    // Keeping a copy of the result holds the call open without an answer, so only the 100 ms limit
    // can end the wait.
    m_hostChannel->setMethodCallHandler([&](const MethodCall&, MethodResult r) { kept = r; });
    const auto reply = testsupport::runTask(m_appChannel->invoke("startVpn", {}, 100ms));
    EXPECT_EQ(reply.kind, MethodReply::Kind::NoReply);
    // A late answer after the caller gave up goes nowhere and does not crash.
    ASSERT_TRUE(kept);
    kept->success(int32_t{0});
    QCoreApplication::processEvents();
}

TEST_F(ChannelTest, ReplyFromWorkerThreadArrivesOnceOnTheUiThread) {
    std::thread worker;
    m_hostChannel->setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        // The result is captured by value because the handler returns before the thread has
        // answered.
        worker = std::thread([r] {
            r.success(int32_t{0});
            r.error("late", "second answer is ignored");
        });
    });
    int replies = 0;
    bool onUiThread = false;
    bool done = false;
    m_appChannel->invokeMethod("startVpn", {}, [&](MethodReply reply) {
        ++replies;
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(reply.kind, MethodReply::Kind::Success);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    worker.join();
    // After the join both answers have been given, so one more round of events would deliver a
    // wrongly accepted second one before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(onUiThread);
}

TEST_F(ChannelTest, SendsFromManyThreadsAreAllDelivered) {
    std::atomic<int> seen{0};
    // Counts the calls and answers none; the senders pass no callback and wait for nothing.
    m_appChannel->setMethodCallHandler([&](const MethodCall&, MethodResult) { ++seen; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 50; ++i) m_hostChannel->invokeMethod("onNativeError", EncodableMap{});
        });
    for (auto& t : threads) t.join();
    // Four threads send 50 calls each, so 200 must arrive. The loop ends as soon as they have, and
    // the limit of 100 rounds keeps a lost call from hanging the test.
    for (int i = 0; i < 100 && seen < 200; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(seen.load(), 200);
}

TEST_F(ChannelTest, CallerChannelMayGoAwayWhileAwaiting) {
    // The 20 ms delay makes the answer come after the calling channel has been destroyed.
    m_hostChannel->setMethodCallHandler(
        [](const MethodCall&, MethodResult r) { QTimer::singleShot(20, [r] { r.success(true); }); });
    auto task = m_appChannel->invoke("checkVpn", {}, 2s);
    // Only the channel goes; its messenger stays alive, so the reply still has a way back and the
    // task must not depend on the channel object.
    m_appChannel.reset();
    const auto reply = testsupport::runTask(std::move(task));
    EXPECT_EQ(reply.kind, MethodReply::Kind::Success);
}
