// Cost of vpnStart (log lines, hand-off file, launch, handshake, monitor thread) over what
// any launcher pays: spawning the same core with pipes and reading its marker. Goal: at
// most 1.2x the bare spawn plus 5 ms.
#include "host/log/host_log.h"
#include "host/platform/files.h"
#include "host/platform/process.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/build_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <random>

namespace fs = std::filesystem;
namespace platform = velunar::platform;
using namespace velunar::host;
using namespace std::chrono_literals;

namespace {

struct Folders {
    fs::path root = fs::temp_directory_path() / ("velunar-bench-" + std::to_string(std::random_device{}()));
    std::string host = (root / "host").string();
    std::string run = (root / "run").string();
    std::string config = (root / "config.json").string();
    Folders() {
        fs::create_directories(root / "host" / "core");
        fs::create_directories(run);
        fs::create_symlink(buildpaths::devcoreBin(), root / "host" / "core" / "velunar-core");
        int error = 0;
        platform::writeFile(config, R"({"inbounds":[]})", error);
    }
    ~Folders() { fs::remove_all(root); }
};

Folders& folders() {
    static Folders f;
    return f;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One bare launch: spawn with pipes and read until the marker.
double bareSpawn() {
    const std::string exe = folders().host + "/core/velunar-core";
    const auto t0 = Clock::now();
    auto spawned = platform::spawnWithPipes(exe, {"--config", folders().config, "--timeout_seconds", "30"});
    auto& p = std::get<platform::SpawnedProcess>(spawned);
    std::string out;
    char buf[4096];
    while (out.find("velunar core started") == std::string::npos) {
        const auto r = p.output->read(buf, sizeof buf - 1, 5ms);
        if (r.status == platform::PipeReader::Status::Data) out.append(buf, r.bytes);
        if (r.status == platform::PipeReader::Status::Closed) break;
    }
    const double ms = msSince(t0);
    p.process->terminate(1);
    p.process->waitFor(2s);
    return ms;
}

}  // namespace

// The two are interleaved, so load from elsewhere on the machine hits both alike; medians
// keep single slow rounds out.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    auto log = std::make_shared<HostLog>(folders().host);
    SessionOptions o;
    o.hostFolder = folders().host;
    o.runtimeRoot = folders().run;
    o.watchPower = false;
    Session session(log, std::make_shared<SystemPreparation>(*log), o);
    StartArgs a;
    a.host = "node.example";
    a.port = 443;
    a.config = R"({"inbounds":[{"type":"mixed","listen_port":1080}]})";
    a.timeoutSeconds = 30;

    std::vector<double> starts, bares;
    for (int i = 0; i < rounds + 5; ++i) {
        // Alternate which goes first, so neither always runs right after a stop.
        double bare = (i % 2 == 0) ? bareSpawn() : 0;
        const auto t0 = Clock::now();
        const std::string r = session.vpnStart(a).toJson();
        const double start = msSince(t0);
        if (r.find("\"errorCode\":0") == std::string::npos) {
            std::fprintf(stderr, "vpnStart failed: %s\n", r.c_str());
            return 1;
        }
        session.vpnStop(0);
        if (i % 2 == 1) bare = bareSpawn();
        if (i < 5) continue;  // warm-up
        bares.push_back(bare);
        starts.push_back(start);
    }
    const double s = median(starts), b = median(bares);
    const double budget = b * 1.2 + 5.0;
    std::printf("rounds %d: vpnStart median %.3f ms, bare spawn + marker median %.3f ms\n", rounds, s, b);
    std::printf("ratio %.2fx (goal: at most 1.2x + 5 ms = %.3f ms: %s)\n", s / b, budget,
                s <= budget ? "met" : "missed");
    return 0;
}
