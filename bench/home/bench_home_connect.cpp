// A click on the connect button until the core runs (the host's session says so and the app
// shows it), against spawning the same stand-in core with pipes and reading its start-up
// marker. The button waits a fixed 500 ms before it connects (a deliberate pause of the
// screen); the goal (at most 1.2x the bare spawn + 5 ms) applies to the time after it, and
// the whole click-to-running time is printed beside it.
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_view.h"
#include "app/pages/home/widgets/connect_bar.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "bench_home_controller.h"
#include "bench_home_support.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/platform/process.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

using namespace benchhome;
using namespace std::chrono_literals;
namespace vh = velunar::host;
namespace platform = velunar::platform;

namespace {

// One bare launch: spawn with pipes and read until the marker.
double bareSpawn(const std::string& exe, const std::string& config) {
    // The clock starts before the spawn, so creating the process counts as well as the core's own
    // start.
    const auto t0 = Clock::now();
    auto spawned = platform::spawnWithPipes(exe, {"--config", config, "--timeout_seconds", "30"});
    auto* p = std::get_if<platform::SpawnedProcess>(&spawned);
    if (!p) return -1;
    std::string out;
    char buf[4096];
    // The whole output so far is searched, because the marker may arrive split over two reads. A
    // read without data just goes round again; only a closed or failed pipe ends the loop early.
    while (out.find("velunar core started") == std::string::npos) {
        const auto r = p->output->read(buf, sizeof buf - 1, 5ms);
        if (r.status == platform::PipeReader::Status::Data) out.append(buf, r.bytes);
        if (r.status == platform::PipeReader::Status::Closed || r.status == platform::PipeReader::Status::Failed) break;
    }
    // Taken before the process is stopped, so terminate and waitFor do not count.
    const double ms = msSince(t0);
    p->process->terminate(1);
    p->process->waitFor(2s);
    return ms;
}

// Keeps processing events between checks, since the click's delayed work runs on this thread's
// event loop. done is called on every round and may do work of its own, as the callers that flush
// frames do.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Lets the bench run without a display, while a platform set in the environment wins.
    // QApplication reads the variable when it is constructed, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Without an argument there are 40 rounds. A number below 1, or text that atoi turns into 0,
    // gives one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

    QTemporaryDir dir;
    const QString hostFolder = dir.filePath(QStringLiteral("host"));
    QDir().mkpath(hostFolder + QStringLiteral("/core"));
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0700);
    const QString core = hostFolder + QStringLiteral("/core/velunar-core");
    QFile::copy(QString::fromStdString(buildpaths::devcoreBin()), core);
    // Adds the owner's execute bit to the copy, without which it could not be launched.
    QFile::setPermissions(core, QFile::permissions(core) | QFile::ExeOwner);
    const QString bareConfig = dir.filePath(QStringLiteral("bare.json"));
    {
        // The inner scope closes the file, and so flushes the text, before a core is given its
        // path.
        QFile f(bareConfig);
        f.open(QIODevice::WriteOnly);
        f.write(R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":1080}]})");
    }

    // The host's end: the real channel handler over a messenger pair.
    auto log = std::make_shared<vh::HostLog>(hostFolder.toStdString());
    vh::SessionOptions o;
    // The host and runtime folders both lie below dir, so what is written there is removed with it
    // at the end.
    o.hostFolder = hostFolder.toStdString();
    o.currentDirectory = hostFolder.toStdString();
    o.runtimeRoot = dir.filePath(QStringLiteral("run")).toStdString();
    o.watchPower = false;
    auto session = std::make_shared<vh::Session>(log, std::make_shared<vh::SystemPreparation>(*log), o);
    // Two joined ends in one process: the channel serves calls on hostEnd, and PlatformService is
    // given appEnd. Both ends have to outlive the rounds below.
    auto [hostEnd, appEnd] = tressel::BinaryMessenger::createPair();
    vh::VpnChannel channel(hostEnd.get(), session);
    PlatformService::resetForTesting(appEnd.get());

    // A signed-in member whose node needs no name lookup.
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("prefs.json")));
    // Runs after the file path is set, so the preferences come from the temporary folder.
    run(SPUtils::instance().initSP());
    StorageUtil::setSimplifiedChineseHook([] { return false; });
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    FileManager::setCacheDirForTesting(dir.filePath(QStringLiteral("json")));
    run(AppStorage::instance().open(dir.filePath(QStringLiteral("velunar.db"))));
    StorageUtil::setToken(QStringLiteral("bench-token"));
    StorageUtil::setFirstInstall(false);
    // Thirty days ahead in milliseconds: 30 * 86,400,000 = 2,592,000,000, which is more than a
    // 32-bit int holds, hence the LL.
    run(UserInfoStorage::save(Json{{"expireTime", UserInfoStorage::nowMs() + 30LL * 86'400'000},
                                   {"uuid", "8d2f3b1e-6a4c-4e0b-9c57-2f1d0a7e5b31"},
                                   {"nodeGroup", "1"}}));
    Node node;
    node.country = QStringLiteral("Japan");
    node.flag = QStringLiteral("jp");
    node.name = QStringLiteral("Tokyo 01");
    node.nodeIp = QStringLiteral("127.0.0.1");
    node.nodePort = QStringLiteral("8388");
    node.nodeMethod = QStringLiteral("chacha20-ietf-poly1305");
    node.nodeid = QStringLiteral("node-1001");
    run(AppStorage::instance().saveNodes({node}));

    auto* controller = makeQuietController();
    // Has to follow saveNodes: front() on the next line needs a list that is not empty.
    run(controller->loadNodes());
    run(controller->toggleConnect(controller->allNodes().front()));
    HomeView view(controller);
    view.resize(440, 800);
    view.show();
    FrameScheduler::instance().flush();
    ConnectButton* button = view.connectBar()->button();

    std::vector<double> clickToRunning, afterPause, bare;
    // Three extra rounds are run and dropped: with 40 rounds the loop runs 43 times and keeps 40
    // samples.
    for (int i = 0; i < rounds + 3; ++i) {
        // The bare launch comes before the click on even rounds and after the return to idle on
        // odd ones, so neither side has the same place each time. On even rounds b1 below takes
        // over this value.
        const double b0 = (i % 2 == 0) ? bareSpawn(core.toStdString(), bareConfig.toStdString()) : 0;
        const auto t0 = Clock::now();
        QTest::mouseClick(button, Qt::LeftButton);
        // Both sides must agree: the session reports the core as running, and the controller has
        // taken that over.
        spinUntil([&] { return session->vpnCheck() == 1 && controller->isConnected(); });
        const double total = msSince(t0);
        // Back to idle: the button's own work finishes, then the tunnel goes.
        spinUntil([&] {
            FrameScheduler::instance().flush();
            return button->state() == ConnectButton::State::connected;
        });
        // The session is stopped directly and not through the button, so the controller is told by
        // hand. Waiting for idle makes the next click start a new connection.
        session->vpnStop(0);
        controller->updateConnectStatus(false);
        spinUntil([&] {
            FrameScheduler::instance().flush();
            return button->state() == ConnectButton::State::idle;
        });
        const double b1 = (i % 2 == 1) ? bareSpawn(core.toStdString(), bareConfig.toStdString()) : b0;
        if (i < 3) continue;  // warm-up
        clickToRunning.push_back(total);
        // The fixed pause is taken off each sample: with 500 ms, a total of 530 ms counts as 30
        // ms.
        afterPause.push_back(total - ConnectBar::kTapDelayMs);
        bare.push_back(b1);
    }
    const double a = median(afterPause), b = median(bare), t = median(clickToRunning);
    // A bare median of 20 ms gives a budget of 20 * 1.2 + 5 = 29 ms.
    const double budget = b * 1.2 + 5.0;
    std::printf("rounds %d: click -> core running median %.2f ms (with the button's %d ms pause)\n", rounds, t,
                ConnectBar::kTapDelayMs);
    // The budget decides between met and missed, not the printed ratio: against a bare 20 ms, 28
    // ms is 1.40x and still meets the goal.
    std::printf(
        "after the pause %.2f ms, bare spawn + marker %.2f ms: ratio %.2fx (goal: at most 1.2x + 5 ms = %.2f ms: %s)\n",
        a, b, a / b, budget, a <= budget ? "met" : "missed");
    controller->dispose();
    delete controller;
    // appEnd is a local of main, so the service has to let go of it before main returns.
    PlatformService::resetForTesting(nullptr);
    return 0;
}
