// A long run of simulated use (one hour unless VELUNAR_SOAK_SECONDS says otherwise): the
// node list and the user record refreshed through the real pipeline into the real stores
// every few seconds, connect/switch/disconnect through the VPN channel to the stand-in
// core, and language switches. Resident memory and open descriptors are printed over time
// and must stay flat; no core may be left behind.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/model/node.h"
#include "app_assets/locale_utils.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/build_paths.h"

#include "tests/support/host_test_support.h"
#include "tests/support/session_rig.h"
#include "tests/support/devserver_process.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace std::chrono_literals;
using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;
namespace t = velunar::test;
namespace fs = std::filesystem;

namespace {

// Satisfies the loading interceptor without a GUI. The flag mirrors what a real overlay would
// show, so anyOverlayShown answers consistently between showLoading and dismissLoading.
class NoOverlay final : public LoadingDisplay {
public:
    void showLoading() override { shown = true; }
    bool anyOverlayShown() const override { return shown; }
    QCoro::Task<void> dismissLoading() override {
        shown = false;
        co_return;
    }
    bool shown = false;
};

// Reads the VmRSS line of the process status: from "VmRSS:   51200 kB" the label is cut, the
// blanks trimmed and the first word, 51200, returned. An unreadable file or a missing line gives
// -1.
long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// The count includes the descriptor that the directory iterator itself holds open. It is the same
// one extra in every sample, so comparisons between samples are unaffected.
long openDescriptors() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Cores whose parent is this process, zombies included.
int childCores() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = t::readText(e.path().string() + "/stat");
        // The name is taken between the first opening and the last closing bracket, because a
        // process name may contain brackets or blanks of its own. Entries without such a stat
        // text, including those that are not processes, are skipped.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != "velunar-core") continue;
        // Four characters past the closing bracket lies the parent id: in "77 (velunar-core) S
        // 500" they step over the bracket, a blank, the one-letter state and another blank,
        // leaving 500. The state is not looked at, which is why zombies count.
        if (std::atol(stat.c_str() + close + 4) == ::getpid()) ++n;
    }
    return n;
}

// One reading of the loop; seconds is counted from the start of the loop, not from the start of
// the test.
struct Sample {
    qint64 seconds;
    long rssKb;
    long fds;
};

}  // namespace

TEST(ClientSoak, AnHourOfUseStaysFlat) {
    // A value that is not an integer reads as 0, which skips the loop and then fails the check on
    // the number of samples.
    const qint64 total =
        qEnvironmentVariableIsSet("VELUNAR_SOAK_SECONDS") ? qEnvironmentVariableIntValue("VELUNAR_SOAK_SECONDS") : 3600;
    // Host side: the session with the stand-in core, behind the real channel handler.
    t::TempDir dir;
    // Both ends of the channel live in this process: VpnChannel answers on the host messenger and
    // vpn calls from the app messenger, so each call crosses the real encoding. The cores are
    // therefore children of this process, which childCores relies on.
    const t::SessionRig rig(dir.path());
    auto session = rig.make();
    tressel::Engine engine(QString::fromStdString(dir.sub("data")), {});
    velunar::host::VpnChannel channel(engine.hostMessenger(), session);
    tressel::MethodChannel vpn(engine.appMessenger(), "com.tallowmere.velunar/vpn");

    // App side: preferences, the node store and the request pipeline against the devserver.
    DevServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    QTemporaryDir appDir;
    // The path is set before the defaults are initialised, so the preferences belong to the
    // temporary folder from the start.
    SPUtils::instance().setFilePath(appDir.filePath("prefs.json"));
    testsupport::runTask(SPUtils::initDefaultSP());
    AppStorage store;
    testsupport::runTask(store.open(appDir.filePath("DB/velunar.db")));
    AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    auto& http = HttpUtils::instance();
    // HttpUtils is a single shared instance, so these interceptors and the base address apply to
    // the login and to every later refresh alike.
    http.setInterceptors(std::make_unique<AuthInterceptor>());
    http.setInterceptors(std::make_unique<SignInterceptor>());
    http.setInterceptors(std::make_unique<LoadingInterceptor>(std::make_shared<NoOverlay>()));
    http.setInterceptors(std::make_unique<LogInterceptor>());
    http.setBaseUrl(QString::fromStdString(server.origin()));
    // The session starts with a login because the refreshes that follow ask for this user's
    // record; a failed login ends the test before the long loop.
    const ResResult login = testsupport::runTask(RequestManager::usernameLogin("demo", "demo1234"));
    ASSERT_TRUE(login.isSuccess()) << login.msg().toStdString();

    const std::string config = R"({"devcore":{"marker":"now"},"inbounds":[]})";
    const EncodableMap start{
        {"host", "127.0.0.1"}, {"port", int32_t{8388}}, {"method", "aes-256-gcm"},        {"global", false},
        {"uuid", "u-1"},       {"tunId", "u-1"},        {"timeout_seconds", int32_t{30}}, {"config", config}};
    const EncodableMap switchTo{
        {"server", "127.0.0.2"}, {"port", int32_t{8389}}, {"method", "aes-256-gcm"}, {"password", "u-1"}};

    int refreshes = 0, cycles = 0, languages = 0, failures = 0;
    const auto refresh = [&] {
        const ResResult nodes = testsupport::runTask(RequestManager::fetchNodeList());
        // A failed request and a payload that does not parse both leave the list empty of a value
        // and count as one failure.
        if (auto list = nodes.isSuccess() ? Node::listFromJson(nodes.payload()) : std::nullopt) {
            testsupport::runTask(store.saveNodes(std::move(*list)));
            auto all = testsupport::runTask(store.getAllNodes());
            if (!all.empty()) {
                // Successive refreshes walk through the stored nodes: with 5 nodes, refresh number
                // 7 picks index 2. The chosen node's favourite mark is then flipped, set to the
                // refresh number if absent and cleared if present, so single-row updates are
                // exercised as well as whole-list saves.
                Node n = all[static_cast<size_t>(refreshes) % all.size()];
                n.favoriteDate = n.favoriteDate ? std::nullopt : std::optional<qint64>(refreshes);
                testsupport::runTask(store.updateNode(n));
            }
        } else {
            ++failures;
        }
        // Requested even when the node list failed, so one refresh can add two failures.
        const ResResult user = testsupport::runTask(RequestManager::fetchSystemUserInfo());
        if (user.isSuccess())
            testsupport::runTask(UserInfoStorage::save(user.payload()));
        else
            ++failures;
        ++refreshes;
    };
    // Each call is awaited before the next, so start, switch and stop never overlap within a
    // cycle. The switch is tried even after a failed start, and the reply to the stop is not
    // counted.
    const auto connectCycle = [&] {
        const auto started = testsupport::runTask(vpn.invoke("startVpn", start, 40s));
        if (started.value != EncodableValue(int32_t{0})) ++failures;
        if (testsupport::runTask(vpn.invoke("switchNode", switchTo, 20s)).value != EncodableValue(int32_t{0}))
            ++failures;
        testsupport::runTask(vpn.invoke("stopVpn", EncodableMap{}, 10s));
        ++cycles;
    };

    std::vector<Sample> samples;
    // Aims at about 30 samples but never closer than 5 seconds apart: 3600 seconds gives one every
    // 120, while 60 seconds would give 2 and is raised to 5.
    const qint64 sampleEvery = std::max<qint64>(5, total / 30);
    QElapsedTimer clock;
    clock.start();
    // With all due times at zero, the first pass does one of everything, and its sample is taken
    // after the first connection.
    qint64 nextRefresh = 0, nextCycle = 0, nextLanguage = 0, nextSample = 0;
    std::printf("soak: %lld s; every %lld s a sample of resident memory and open descriptors\n",
                static_cast<long long>(total), static_cast<long long>(sampleEvery));
    while (clock.elapsed() < total * 1000) {
        // Taken once per pass, so the next due times count from the start of the pass, not from
        // the end of the work. Turns missed during slow work are dropped rather than made up: a
        // refresh due at 3 but reached at 9 runs once and is next due at 12.
        const qint64 now = clock.elapsed() / 1000;
        if (now >= nextRefresh) {
            refresh();
            nextRefresh = now + 3;
        }
        if (now >= nextCycle) {
            connectCycle();
            nextCycle = now + 10;
        }
        if (now >= nextLanguage) {
            LocaleUtils::instance().saveLang(LocaleUtils::instance().isChinese() ? LangType::en : LangType::zhCN);
            ++languages;
            nextLanguage = now + 15;
        }
        if (now >= nextSample) {
            samples.push_back({now, residentKb(), openDescriptors()});
            std::printf("soak %5lld s  rss %7ld kB  fds %4ld  refreshes %5d  cycles %4d  languages %4d  failures %d\n",
                        static_cast<long long>(now), samples.back().rssKb, samples.back().fds, refreshes, cycles,
                        languages, failures);
            std::fflush(stdout);
            nextSample = now + sampleEvery;
        }
        // Lets pending events be handled between passes and keeps the loop from running hot.
        testsupport::spin(200ms);
    }
    testsupport::runTask(vpn.invoke("stopVpn", EncodableMap{}, 10s));
    // Since zombies count, the cores must have been reaped as well as ended. The wait allows for
    // an exit that completes after the stop has been answered.
    ASSERT_TRUE(t::waitUntil([] { return childCores() == 0; }, 10s)) << "a core was left behind";

    EXPECT_EQ(failures, 0);
    // Four samples put the warm-up index at 1 or later, so the very first reading never serves as
    // the baseline. At one sample per 5 seconds, a run of 15 seconds or less cannot reach four.
    ASSERT_GE(samples.size(), 4u);
    // After the first quarter (caches, pools and the first connection warmed up) the figures
    // stay where they were: no steady growth of memory or descriptors.
    const Sample& warm = samples[samples.size() / 4];
    // The peaks are only printed; the limits below compare the last sample with the warm one, so a
    // passing spike does not fail the run.
    long peakRss = 0, peakFds = 0;
    for (size_t i = samples.size() / 4; i < samples.size(); ++i) {
        peakRss = std::max(peakRss, samples[i].rssKb);
        peakFds = std::max(peakFds, samples[i].fds);
    }
    std::printf("soak: rss %ld kB after warm-up, peak %ld kB, last %ld kB; fds %ld, peak %ld, last %ld\n", warm.rssKb,
                peakRss, samples.back().rssKb, warm.fds, peakFds, samples.back().fds);
    // The allowance is the larger of 8192 kB and a tenth of the warm figure: 60000 kB may end at
    // 68192, and 120000 kB at 132000.
    EXPECT_LE(samples.back().rssKb, warm.rssKb + std::max(8192L, warm.rssKb / 10));
    EXPECT_LE(samples.back().fds, warm.fds + 4);
    SPUtils::instance().setSecureStorage(nullptr);
}
