#include "host/platform/files.h"
#include "host/platform/process.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <thread>

namespace platform = velunar::platform;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class DevcoreTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("devcore-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns the path so that a configuration can be written within the argument list of run().
    std::string write(const std::string& name, const json& content) {
        const std::string path = (dir / name).string();
        int error = 0;
        platform::writeFile(path, content.dump(), error);
        return path;
    }

    platform::SpawnedProcess run(const std::vector<std::string>& args) {
        auto spawned = platform::spawnWithPipes(buildpaths::devcoreBin(), args);
        EXPECT_TRUE(std::holds_alternative<platform::SpawnedProcess>(spawned));
        // After a failed spawn the check above records the failure, and std::get then throws,
        // which ends the test.
        return std::move(std::get<platform::SpawnedProcess>(spawned));
    }

    // Everything the core writes until it ends or `limit` passes.
    static std::string output(platform::SpawnedProcess& p, std::chrono::milliseconds limit, size_t enough = SIZE_MAX) {
        std::string out;
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && out.size() < enough) {
            // Short reads of 20 ms let the loop look at the deadline even while the core is
            // silent.
            const auto r = p.output->read(buf, sizeof buf, 20ms);
            if (r.status == platform::PipeReader::Status::Data) out.append(buf, r.bytes);
            if (r.status == platform::PipeReader::Status::Closed || r.status == platform::PipeReader::Status::Failed)
                break;
        }
        return out;
    }

    static int exitCode(platform::SpawnedProcess& p) {
        EXPECT_TRUE(p.process->waitFor(5s));
        int code = -1;
        // code stays -1 when poll() has no exit code to give, so a core that is still running does
        // not pass for one that ended with 0.
        p.process->poll(code);
        return code;
    }
};

TEST_F(DevcoreTest, PrintsTheMarkerAndRecordsItsInput) {
    const std::string log = (dir / "stdin.log").string();
    auto p = run({"--config", write("c.json", {{"devcore", {{"stdin_log", log}}}}), "--timeout_seconds", "9"});
    // The marker is 21 characters with its line end. Without that count the read would use up the
    // full five seconds, since this core keeps running and its pipe stays open.
    EXPECT_EQ(output(p, 5s, 21), "velunar core started\n");
    ASSERT_TRUE(p.input->writeAll("{\"cmd\":\"forceGC\"}\n"));
    std::string text;
    // The core writes its log in its own time, so this looks up to 200 times, 10 ms apart, about
    // two seconds in all.
    for (int i = 0; i < 200 && text.empty(); ++i) {
        int error = 0;
        platform::readFile(log, text, error);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(text, "{\"cmd\":\"forceGC\"}\n");
    p.process->terminate(1);
    p.process->waitFor(5s);
}

TEST_F(DevcoreTest, BehavioursFromTheConfiguration) {
    auto exits = run({"--config", write("a.json", {{"devcore", {{"exit_code", 2}}}})});
    EXPECT_EQ(output(exits, 5s), "");
    EXPECT_EQ(exitCode(exits), 2);

    auto junk = run({"--config", write("b.json", {{"devcore", {{"junk_bytes", 1000}, {"die_after_ms", 100}}}})});
    // No count is given, so the read goes on until the pipe closes and would also catch output
    // beyond the 1000 bytes.
    EXPECT_EQ(output(junk, 5s), std::string(1000, 'x'));
    EXPECT_EQ(exitCode(junk), 3);

    auto late = run({"--config", write("c.json", {{"devcore", {{"marker", "delay"}, {"marker_delay_ms", 300}}}})});
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(output(late, 5s, 21), "velunar core started\n");
    // The clock starts only after the spawn, when part of the core's 300 ms may already be over;
    // the bound of 250 ms leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 250ms);
    late.process->terminate(1);
    late.process->waitFor(5s);
}

TEST_F(DevcoreTest, CommandLineLikeTheRealCore) {
    auto none = run({});
    EXPECT_EQ(exitCode(none), 64);
    // The configuration exists and is valid JSON, so the 64 comes from the unknown flag. A
    // configuration that cannot be read has a code of its own, 66.
    auto unknown = run({"--config", write("x.json", json::object()), "--verbose"});
    EXPECT_EQ(exitCode(unknown), 64);
    auto unreadable = run({"--config", (dir / "missing.json").string()});
    EXPECT_EQ(exitCode(unreadable), 66);
}

}  // namespace
