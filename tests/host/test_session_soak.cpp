// Many start/stop cycles against the stand-in core must leave nothing behind: no process,
// no open descriptor, no thread.
#include "host/session/session.h"

#include "host/log/host_log.h"
#include "host/platform/process.h"
#include "host/system/system_preparation.h"

#include "tests/support/host_test_support.h"
#include "tests/support/session_rig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace velunar::host;
namespace t = velunar::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

size_t countEntries(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

size_t openDescriptors() {
    return countEntries("/proc/self/fd");
}
size_t threads() {
    return countEntries("/proc/self/task");
}

// Our children, zombies included: a core that was never reaped counts.
size_t childProcesses() {
    std::vector<velunar::platform::ProcessEntry> all;
    velunar::platform::listProcesses(all);
    const auto self = velunar::platform::currentProcessId();
    size_t n = 0;
    for (const auto& p : all)
        if (p.parentId == self) ++n;
    return n;
}

TEST(SessionSoak, TwoHundredStartStopCyclesLeaveNothingBehind) {
    t::TempDir dir;
    const t::SessionRig rig(dir.path());
    SessionOptions o = rig.options();
    o.watchPower = true;
    const auto log = rig.log();
    const auto owned = rig.make(o);
    Session& session = *owned;
    StartArgs a;
    a.host = "node.example";
    a.port = 443;
    a.config = R"({"inbounds":[]})";

    // The first cycle starts what lives for the whole process (the power watch).
    ASSERT_EQ(nlohmann::json::parse(session.vpnStart(a).toJson())["errorCode"], 0);
    session.vpnStop(0);
    auto settled = [&](size_t fds, size_t thr) {
        return t::waitUntil([&] { return childProcesses() == 0 && openDescriptors() <= fds && threads() <= thr; }, 10s);
    };
    ASSERT_TRUE(t::waitUntil([&] { return childProcesses() == 0; }, 10s));
    std::this_thread::sleep_for(200ms);
    const size_t fds = openDescriptors();
    const size_t thr = threads();

    for (int i = 0; i < 200; ++i) {
        const auto r = nlohmann::json::parse(session.vpnStart(a).toJson());
        if (r["errorCode"] != 0) {
            const auto lines = t::readLines(log->filePath());
            std::string tail;
            for (size_t k = lines.size() > 12 ? lines.size() - 12 : 0; k < lines.size(); ++k) tail += lines[k] + "\n";
            FAIL() << "cycle " << i << ": " << r.dump() << "\n" << tail;
        }
        ASSERT_EQ(session.vpnCheck(), 1);
        session.vpnStop(0);
    }

    EXPECT_TRUE(settled(fds, thr)) << "children " << childProcesses() << ", descriptors " << openDescriptors()
                                   << " (was " << fds << "), threads " << threads() << " (was " << thr << ")";
    // Old monitors woke with every stop; none of them may have acted on a newer session.
    const auto lines = t::logMessages(log->filePath());
    EXPECT_EQ(t::indexOf(lines, "Retrying startVelunar1"), -1);
    EXPECT_EQ(t::indexOf(lines, "stop all process"), -1);
    EXPECT_EQ(childProcesses(), 0u);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(threads(), thr);
}

}  // namespace
