// The host's start-up code with the real app library, the real channel handler and the
// stand-in core: the app's end of the channel drives a whole connection.
#include "host/startup/host_startup.h"
#include "host/startup/host_wiring.h"
#include "tests/support/build_paths.h"

#include "engine/method_channel.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

using namespace tressel;
using namespace std::chrono_literals;

TEST(HostEndToEnd, AppEndDrivesStartCheckSwitchStop) {
    QTemporaryDir host, runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // The process session hands the core its configuration in the user's runtime folder; a
    // folder of this test's own keeps other tests' sessions from replacing that file.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QDir().mkpath(host.filePath("data"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(buildpaths::outDir() + "/data/app.so"), host.filePath("data/app.so")));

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

// ---- a client killed while connected, or in the middle of a start ----

namespace {

const char* const kChildHostEnv = "VELUNAR_KILLED_CLIENT_HOST";
const char* const kChildMarkerEnv = "VELUNAR_KILLED_CLIENT_MARKER";

// The velunar-core processes whose parent is `parent` (0: any parent).
std::vector<pid_t> coresOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const auto open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || line.mid(open + 1, close - open - 1) != "velunar-core") continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] == "Z") continue;
        if (parent == 0 || rest[1].toInt() == parent) out.push_back(pid);
    }
    return out;
}

bool alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

}  // namespace

// Run only as the child of the test below: the whole client (host start-up with its sweep,
// the real app, the channel) connects and then waits to be killed.
TEST(HostKilledClient, Child) {
    const QByteArray hostDir = qgetenv(kChildHostEnv);
    if (hostDir.isEmpty()) GTEST_SKIP() << "runs only as the child of KilledClientLeavesNothingInTheWay";
    velunar::HostOptions options;
    options.hostFolder = QString::fromLocal8Bit(hostDir);
    options.runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    options.splashMs = 0;
    velunar::installHostPlatform(options);
    // The program's sweep, except for processes of this test's own image (the parent).
    options.sweepProcesses = [] {
        velunar::sweepStaleProcesses("", "velunar-core");
        velunar::removeLeftoverHandoff();
    };
    velunar::HostStartup startup(std::move(options));
    ASSERT_FALSE(startup.passGates().has_value());
    ASSERT_TRUE(startup.createMainWindow());
    const QString hostLog = QDir(QCoreApplication::applicationDirPath()).filePath("vpn_log.txt");
    const auto stops = [&] {
        QFile f(hostLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("vpnStop called") : qsizetype(0);
    };
    const qsizetype before = stops();
    ASSERT_TRUE(testsupport::spinUntil([&] { return stops() > before; }, 20s));
    testsupport::spin(300ms);

    MethodChannel app(startup.engine()->appMessenger(), "com.tallowmere.velunar/vpn");
    const std::string marker = qgetenv(kChildMarkerEnv).toStdString();
    const std::string config =
        R"({"devcore":{"marker":")" + marker + R"(","marker_delay_ms":60000},"inbounds":[],"outbounds":[]})";
    const EncodableMap start{
        {"host", "127.0.0.1"}, {"port", int32_t{8388}}, {"method", "aes-256-gcm"},          {"global", false},
        {"uuid", "u-1"},       {"tunId", "u-1"},        {"timeout_seconds", int32_t{3600}}, {"config", config}};
    std::printf("starting\n");
    std::fflush(stdout);
    const auto started = testsupport::runTask(app.invoke("startVpn", start, 90s));
    const bool ok = started.kind == MethodReply::Kind::Success && started.value == EncodableValue(int32_t{0});
    std::printf("%s\n", ok ? "connected" : "failed");
    std::fflush(stdout);
    for (;;) testsupport::spin(1s);
}

TEST(HostKilledClient, KilledClientLeavesNothingInTheWay) {
    QTemporaryDir host, runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    QDir().mkpath(host.filePath("data"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(buildpaths::outDir() + "/data/app.so"), host.filePath("data/app.so")));
    const QString handoff = runtime.path() + "/velunar/config.json";

    struct Client {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QByteArray out;
        bool saw(const char* line) {
            out += process->readAllStandardOutput();
            return out.contains(line);
        }
    };
    const auto launch = [&](const char* marker) {
        Client c;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildHostEnv, host.path());
        env.insert(kChildMarkerEnv, marker);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        c.process->setProcessEnvironment(env);
        // Its trace is long; an unread pipe would stall the child.
        c.process->setStandardErrorFile(QProcess::nullDevice());
        c.process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HostKilledClient.Child"});
        c.process->waitForStarted(5000);
        return c;
    };
    const auto sigkill = [](Client& c) {
        ::kill(pid_t(c.process->processId()), SIGKILL);
        c.process->waitForFinished(10000);
    };

    // Killed while connected: its core lives on without it.
    Client first = launch("now");
    ASSERT_TRUE(testsupport::spinUntil([&] { return first.saw("connected") || first.saw("failed"); }, 90s))
        << first.out.toStdString();
    ASSERT_TRUE(first.saw("connected"));
    const auto orphans = coresOf(pid_t(first.process->processId()));
    ASSERT_EQ(orphans.size(), 1u);
    sigkill(first);
    EXPECT_TRUE(alive(orphans[0]));
    EXPECT_FALSE(QFile::exists(handoff));

    // Killed in the middle of a start: the hand-off file with the node's secret is left.
    Client second = launch("delay");
    ASSERT_TRUE(testsupport::spinUntil([&] { return second.saw("starting") && QFile::exists(handoff); }, 90s));
    sigkill(second);
    EXPECT_TRUE(QFile::exists(handoff));

    // The next start sweeps both leftovers and connects at once.
    Client third = launch("now");
    ASSERT_TRUE(testsupport::spinUntil([&] { return third.saw("connected") || third.saw("failed"); }, 90s));
    EXPECT_TRUE(third.saw("connected"));
    EXPECT_FALSE(alive(orphans[0])) << "the leftover core was not swept";
    EXPECT_EQ(coresOf(0).size(), 1u) << "only the new client's core runs";
    EXPECT_FALSE(QFile::exists(handoff));
    sigkill(third);
    velunar::sweepStaleProcesses("", "velunar-core");
}
