/*
 * Exercises PlatformService from the host's end of a connected messenger pair. Native errors sent
 * by the host are expected to come out as report events in a memory sink, while calls made by the
 * app are answered by a handler the test puts on the host channel. The reporter and the service
 * are shared by the whole process, so SetUp resets both, starts the reporter with the sink in
 * place and binds the service last. Replies need the Qt event loop, so the tests keep it turning
 * while they wait.
 */
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/reporting/error_reporter.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tressel;
using namespace std::chrono_literals;

namespace {

// The host's end of the channel on a real messenger pair.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = BinaryMessenger::createPair();
        m_host = std::move(pair.first);
        m_app = std::move(pair.second);
        m_hostChannel = std::make_unique<MethodChannel>(m_host.get(), PlatformService::kChannelName);
        ErrorReporter::instance().resetForTesting();
        m_sink = std::make_shared<MemoryReportSink>();
        ErrorReporter::instance().setSink(m_sink);
        ErrorReporter::instance().start({});
        PlatformService::resetForTesting(m_app.get());
    }
    // Unbinds the service from the app's messenger before the fixture's members, that messenger
    // among them, are destroyed.
    void TearDown() override { PlatformService::resetForTesting(nullptr); }

    // Sends "onNativeError" from the host and lets the app handle it.
    void sendNative(const EncodableMap& args) {
        // The callback writes to this local by reference, so the function must not return before
        // the reply has come.
        bool replied = false;
        m_hostChannel->invokeMethod("onNativeError", args, [&](MethodReply r) {
            EXPECT_EQ(r.kind, MethodReply::Kind::Success);
            replied = true;
        });
        while (!replied) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // Members are destroyed in reverse order, so the channel declared below goes before the
    // messenger it points to.
    std::unique_ptr<BinaryMessenger> m_host, m_app;
    std::unique_ptr<MethodChannel> m_hostChannel;
    std::shared_ptr<MemoryReportSink> m_sink;
};

}  // namespace

TEST_F(BridgeTest, NativeErrorsBecomeReportEvents) {
    // A code is taken from the message only as a bracketed E with four digits, so "[E12345]" stays
    // plain text. The category is the first two characters: E4003 gives E4. A level of "fatal", or
    // none at all, is reported as Error.
    struct Case {
        EncodableMap args;
        QString text;
        ReportLevel level;
        QString code;  // empty: no code tags
        QString category;
    };
    const Case cases[] = {
        {{{"level", "warning"}, {"message", "[E4003] Failed to open or write hosts file"}},
         "[Native E4003] Failed to open or write hosts file",
         ReportLevel::Warning,
         "E4003",
         "E4"},
        // A given code wins and the whole message stays.
        {{{"level", "error"}, {"code", "E3003"}, {"message", "[E4003] Failed"}},
         "[Native E3003] [E4003] Failed",
         ReportLevel::Error,
         "E3003",
         "E3"},
        {{{"level", "fatal"}, {"message", "boom"}}, "[Native] boom", ReportLevel::Error, "", ""},
        {{{"message", "[E12345] too many digits"}}, "[Native] [E12345] too many digits", ReportLevel::Error, "", ""},
        {{{"level", "info"}, {"message", "[E0042]   padded"}},
         "[Native E0042] padded",
         ReportLevel::Info,
         "E0042",
         "E0"},
    };
    for (const auto& c : cases) {
        m_sink->events.clear();
        sendNative(c.args);
        ASSERT_EQ(m_sink->events.size(), 1u) << c.text.toStdString();
        const auto& e = m_sink->events[0];
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.level, c.level) << c.text.toStdString();
        EXPECT_EQ(e.tags.value("source"), "native");
        EXPECT_EQ(e.tags.value("platform"), "windows");
        // Presence is checked separately, because value gives the same empty string for a missing
        // tag as for an empty one.
        EXPECT_EQ(e.tags.contains("error_code"), !c.code.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(e.tags.value("error_code"), c.code);
        EXPECT_EQ(e.tags.value("error_category"), c.category);
    }
}

TEST_F(BridgeTest, ExtrasAndMalformedCalls) {
    // The number 2 arrives as an extra that reads "2", while the null entry is dropped.
    sendNative({{"message", "x"}, {"extras", EncodableMap{{"exit_code", int32_t{2}}, {"skip", EncodableValue()}}}});
    ASSERT_EQ(m_sink->events.size(), 1u);
    EXPECT_EQ(m_sink->events[0].extras.value("exit_code").toString(), "2");
    EXPECT_FALSE(m_sink->events[0].extras.contains("skip"));

    m_sink->events.clear();
    // A level that is not text still gets a success reply, yet neither this call nor the next,
    // which sends a list instead of a map, may produce an event.
    sendNative({{"level", int32_t{3}}, {"message", "level not text"}});
    bool replied = false;
    m_hostChannel->invokeMethod("onNativeError", EncodableValue(EncodableList{}), [&](MethodReply) { replied = true; });
    while (!replied) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(m_sink->events.empty());
}

TEST_F(BridgeTest, CallsCarryTheirArgumentsAndBreadcrumbs) {
    std::vector<MethodCall> seen;
    m_hostChannel->setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        seen.push_back(call);
        if (call.method == "switchNode")
            result.error("E3007", "Failed to switch node");
        else
            result.success(int32_t{0});
    });
    auto& service = PlatformService::instance();
    const EncodableMap start{
        {"host", "10.0.0.1"}, {"port", int32_t{8388}}, {"method", "aes-256-gcm"},          {"global", false},
        {"uuid", "u1"},       {"tunId", "u1"},         {"timeout_seconds", int32_t{3600}}, {"config", "{}"}};
    EXPECT_TRUE(testsupport::runTask(service.startVpn(start, 2s)).isSuccess());
    const auto sw = testsupport::runTask(
        service.switchNode({{"server", "10.0.0.2"}, {"port", int32_t{1}}, {"method", "m"}, {"password", "u1"}}, 2s));
    EXPECT_EQ(sw.kind, MethodReply::Kind::Error);
    EXPECT_EQ(sw.code, "E3007");
    ASSERT_EQ(seen.size(), 2u);
    std::vector<std::string> keys;
    // The keys are collected in the order received and compared as a list, so their order counts
    // as well as their names.
    for (const auto& [k, v] : seen[0].arguments.get<EncodableMap>()) keys.push_back(k.get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "method", "global", "uuid", "tunId", "timeout_seconds",
                                              "config"}));

    // The breadcrumbs ride on the next event.
    ErrorReporter::instance().captureMessage("probe");
    // The breadcrumb of the failed switchNode call is expected too, so a crumb does not depend on
    // the call's success.
    ASSERT_FALSE(m_sink->events.empty());
    QStringList crumbs;
    for (const auto& b : m_sink->events.back().breadcrumbs) crumbs << b.message;
    EXPECT_TRUE(crumbs.contains("PlatformService.startVpn: host=10.0.0.1, platform=windows"));
    EXPECT_TRUE(crumbs.contains("PlatformService.switchNode: server=10.0.0.2, platform=windows"));
}

TEST_F(BridgeTest, ForceGcAgainstAHostWithoutTheMethodIsQuiet) {
    m_hostChannel->setMethodCallHandler([](const MethodCall&, MethodResult r) { r.notImplemented(); });
    PlatformService::instance().forceGC();
    // Gives the "not implemented" reply a few turns of the loop to arrive; the test passes if
    // handling it does not bring the process down.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    SUCCEED();
}
