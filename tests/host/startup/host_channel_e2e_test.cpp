// The host's start-up code with the real app library, the real channel handler and the
// stand-in core: the app's end of the channel drives a whole connection.
#include "host/startup/host_startup.h"
#include "host/startup/host_wiring.h"

#include "engine/method_channel.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tressel;
using namespace std::chrono_literals;

TEST(HostEndToEnd, AppEndDrivesStartCheckSwitchStop) {
    QTemporaryDir host, runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // The process session hands the core its configuration in the user's runtime folder; a
    // folder of this test's own keeps other tests' sessions from replacing that file.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QDir().mkpath(host.filePath("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELUNAR_OUT_DIR "/data/app.so"), host.filePath("data/app.so")));

    velunar::HostOptions options;
    options.hostFolder = host.path();
    options.runtimeFolder = runtime.path();
    options.splashMs = 0;
    velunar::installHostPlatform(options);
    options.sweepProcesses = {};  // leave the machine's processes alone
    velunar::HostStartup startup(std::move(options));
    ASSERT_FALSE(startup.passGates().has_value());
    ASSERT_TRUE(startup.createMainWindow());

    // The app itself is running too: signed out, its home screen disconnects once at start.
    // Let that pass before driving the channel, so it cannot land in the middle.
    // The process session keeps its log beside the executable, across runs.
    const QString hostLog = QDir(QCoreApplication::applicationDirPath()).filePath("vpn_log.txt");
    const auto stops = [&] {
        QFile f(hostLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("vpnStop called") : qsizetype(0);
    };
    const qsizetype before = stops();
    ASSERT_TRUE(testsupport::spinUntil([&] { return stops() > before; }, 20s));
    testsupport::spin(300ms);

    MethodChannel app(startup.engine()->appMessenger(), "com.tallowmere.velunar/vpn");
    const std::string config =
        R"({"devcore":{"marker":"now"},"inbounds":[{"type":"socks","listen":"127.0.0.1","listen_port":17891}],"outbounds":[{"type":"shadowsocks","server":"127.0.0.1","server_port":8388,"method":"aes-256-gcm","password":"u-1"}]})";
    const EncodableMap start{
        {"host", "127.0.0.1"}, {"port", int32_t{8388}}, {"method", "aes-256-gcm"},          {"global", false},
        {"uuid", "u-1"},       {"tunId", "u-1"},        {"timeout_seconds", int32_t{3600}}, {"config", config}};
    const auto started = testsupport::runTask(app.invoke("startVpn", start, 40s));
    ASSERT_EQ(started.kind, MethodReply::Kind::Success) << started.code << " " << started.message;
    EXPECT_EQ(started.value, EncodableValue(int32_t{0}));

    EXPECT_EQ(testsupport::runTask(app.invoke("checkVpn", EncodableMap{{"tunId", "u-1"}}, 5s)).value,
              EncodableValue(true));
    const auto switched = testsupport::runTask(app.invoke(
        "switchNode",
        EncodableMap{{"server", "127.0.0.2"}, {"port", int32_t{8389}}, {"method", "aes-256-gcm"}, {"password", "u-1"}},
        20s));
    EXPECT_EQ(switched.value, EncodableValue(int32_t{0}));
    EXPECT_EQ(testsupport::runTask(app.invoke("stopVpn", EncodableMap{}, 10s)).value, EncodableValue(int32_t{0}));
    EXPECT_EQ(testsupport::runTask(app.invoke("checkVpn", EncodableMap{{"tunId", "u-1"}}, 5s)).value,
              EncodableValue(false));
}

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
