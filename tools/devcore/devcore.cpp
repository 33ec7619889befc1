// A stand-in for the VPN core. It takes the real core's command line (--config <file>
// [--timeout_seconds <n>]) and, chosen by the "devcore" member of its configuration (or a
// devcore.json beside the executable, whose members win):
//   "report": file    write {"argv","config","config_mode","pid","child_pid"} before anything else
//   "exit_code": n    end at once with code n, before the marker
//   "junk_bytes": n   write n bytes without the marker (and then stay silent)
//   "marker": "now" | "never" | "delay" with "marker_delay_ms"
//   "child": true     start a child process that sleeps until it is terminated
//   "stdin_log": file append every line read from standard input
//   "die_after_ms": n end after n ms with "die_code" (default 3)
//   "lifetime_ms": n  end after n ms at the latest (default 10 minutes, none in the demo mode)
//   "mode": "ss-local" run shadowsocks-libev's ss-local for the configuration's shadowsocks
//                     outbound and its mixed/socks inbound, restarting it on "switchNode"
// Run with --child it only sleeps.

#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/process.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace platform = velunar::platform;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void sleepForever(std::chrono::milliseconds lifetime) {
    std::this_thread::sleep_for(lifetime);
    finish(0);
}

json readJsonFile(const std::string& path) {
    std::string text;
    int error = 0;
    if (!platform::readFile(path, text, error)) return json::object();
    auto j = json::parse(text, nullptr, false);
    return j.is_discarded() ? json() : j;
}

std::string findInbound(const json& config, std::string& listen, int& port) {
    if (!config.is_object() || !config.contains("inbounds") || !config["inbounds"].is_array()) return {};
    for (const auto& in : config["inbounds"]) {
        const std::string type = in.value("type", "");
        if (type == "mixed" || type == "socks") {
            listen = in.value("listen", "127.0.0.1");
            port = in.value("listen_port", 0);
            return type;
        }
    }
    return {};
}

struct Node {
    std::string server;
    int port = 0;
    std::string method;
    std::string password;
};

bool findShadowsocks(const json& config, Node& node) {
    if (!config.is_object() || !config.contains("outbounds") || !config["outbounds"].is_array()) return false;
    for (const auto& out : config["outbounds"]) {
        if (out.value("type", "") != "shadowsocks") continue;
        node.server = out.value("server", "");
        node.port = out.value("server_port", 0);
        node.method = out.value("method", "");
        node.password = out.value("password", "");
        return !node.server.empty() && node.port > 0;
    }
    return false;
}

// Drives ss-local for the demo: one child at a time, restarted for every node switch.
class SsLocal {
public:
    SsLocal(std::string listen, int listenPort, std::string configFolder)
        : m_listen(std::move(listen)), m_listenPort(listenPort), m_folder(std::move(configFolder)) {}

    bool start(const Node& node) {
        std::lock_guard lock(m_mutex);
        stopLocked();
        // The password goes into a private file, never onto a command line others can read.
        const std::string path = platform::joinPath(m_folder, "ss-local.json");
        const json cfg = {{"server", node.server},
                          {"server_port", node.port},
                          {"local_address", m_listen},
                          {"local_port", m_listenPort},
                          {"method", node.method},
                          {"password", node.password},
                          {"timeout", 300}};
        int error = 0;
        if (!platform::writePrivateFile(path, cfg.dump(), error)) return false;
        auto spawned = platform::spawnWithPipes("/usr/bin/ss-local", {"-c", path});
        if (!std::holds_alternative<platform::SpawnedProcess>(spawned)) return false;
        m_child = std::move(std::get<platform::SpawnedProcess>(spawned));
        // Its output is not needed; a reader thread keeps the pipe from filling.
        std::thread([out = m_child.output.get()] {
            char buf[512];
            for (;;) {
                auto r = out->read(buf, sizeof buf, 1000ms);
                if (r.status == platform::PipeReader::Status::Closed
                    || r.status == platform::PipeReader::Status::Failed)
                    return;
            }
        }).detach();
        // Reaped as soon as it ends, also when the host ends it before us.
        std::thread([proc = m_child.process] {
            while (!proc->waitFor(1h)) {}
        }).detach();
        std::this_thread::sleep_for(300ms);
        // ss-local has read it by now; the password does not stay on disk.
        platform::removeFile(path, error);
        int code = 0;
        return m_child.process->poll(code) == platform::ChildProcess::State::Running;
    }

private:
    void stopLocked() {
        if (!m_child.process) return;
        m_child.process->terminate(1);
        m_child.process->waitFor(2000ms);
        // The reader thread may still hold the output; keep the old pipes alive.
        m_retired.push_back(std::move(m_child));
        m_child = {};
    }

    std::mutex m_mutex;
    std::string m_listen;
    int m_listenPort;
    std::string m_folder;
    platform::SpawnedProcess m_child;
    std::vector<platform::SpawnedProcess> m_retired;
};

}  // namespace

int main(int argc, char** argv) {
    std::string configPath;
    std::string timeout;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child") sleepForever(10min);
        if (a == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (a == "--timeout_seconds" && i + 1 < argc) {
            timeout = argv[++i];
        } else {
            std::fprintf(stderr, "velunar-core: unknown argument %s\n", a.c_str());
            finish(64);
        }
    }
    if (configPath.empty()) {
        std::fprintf(stderr, "velunar-core: --config <file> is required\n");
        finish(64);
    }

    std::string configText;
    int readError = 0;
    if (!platform::readFile(configPath, configText, readError)) {
        std::fprintf(stderr, "velunar-core: cannot read %s\n", configPath.c_str());
        finish(66);
    }
    json config = json::parse(configText, nullptr, false);
    if (config.is_discarded()) config = json();

    json behaviour = json::object();
    if (config.is_object() && config.contains("devcore") && config["devcore"].is_object())
        behaviour = config["devcore"];
    const json beside = readJsonFile(platform::joinPath(platform::folderOf(argv[0]), "devcore.json"));
    if (beside.is_object()) behaviour.update(beside);

    // A test core that nobody ends goes by itself; the demo's core runs until it is ended.
    const bool demo = behaviour.value("mode", "") == "ss-local";
    const auto lifetime = std::chrono::milliseconds(behaviour.value("lifetime_ms", demo ? 0 : 600000));
    if (lifetime.count() > 0) std::thread([lifetime] { sleepForever(lifetime); }).detach();

    // A child of our own, reaped as soon as it ends so it never lingers as a zombie.
    std::shared_ptr<platform::ChildProcess> child;
    std::vector<platform::SpawnedProcess> keep;
    if (behaviour.value("child", false)) {
        auto spawned = platform::spawnWithPipes(argv[0], {"--child"});
        if (auto* s = std::get_if<platform::SpawnedProcess>(&spawned)) {
            child = s->process;
            std::thread([child] {
                while (!child->waitFor(1h)) {}
            }).detach();
            keep.push_back(std::move(*s));
        }
    }

    if (behaviour.contains("report")) {
        json argvJson = json::array();
        for (int i = 0; i < argc; ++i) argvJson.push_back(argv[i]);
        json report = {{"argv", argvJson},
                       {"config", configText},
                       {"pid", platform::currentProcessId()},
                       {"child_pid", child ? child->id() : 0},
                       {"timeout", timeout}};
#ifndef _WIN32
        struct stat st {};
        if (::stat(configPath.c_str(), &st) == 0) report["config_mode"] = st.st_mode & 07777;
#endif
        int error = 0;
        platform::writeFile(behaviour["report"].get<std::string>(),
                            report.dump(-1, ' ', false, json::error_handler_t::replace), error);
    }

    if (behaviour.contains("exit_code")) finish(behaviour["exit_code"].get<int>());

    std::unique_ptr<SsLocal> ss;
    if (behaviour.value("mode", "") == "ss-local") {
        std::string listen;
        int listenPort = 0;
        Node node;
        if (findInbound(config, listen, listenPort).empty() || !findShadowsocks(config, node)) {
            std::fprintf(stderr,
                         "velunar-core: ss-local mode needs a mixed/socks inbound and a shadowsocks outbound\n");
            finish(65);
        }
        ss = std::make_unique<SsLocal>(
            listen, listenPort,
            platform::folderOf(configPath).empty() ? platform::currentDirectory() : platform::folderOf(configPath));
        // The hand-off file is removed right after the start; ss-local gets its own copy
        // in the core's private folder instead.
        if (!ss->start(node)) {
            std::fprintf(stderr, "velunar-core: ss-local did not start\n");
            finish(70);
        }
    }

    const std::string stdinLog = behaviour.value("stdin_log", "");
    std::thread([stdinLog, ssp = ss.get()] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!stdinLog.empty()) platform::appendShared(stdinLog, line + "\n");
            if (!ssp) continue;
            const json cmd = json::parse(line, nullptr, false);
            if (cmd.is_object() && cmd.value("cmd", "") == "switchNode") {
                Node node{cmd.value("server", ""), cmd.value("port", 0), cmd.value("method", ""),
                          cmd.value("password", "")};
                ssp->start(node);
            }
        }
    }).detach();

    if (behaviour.contains("junk_bytes")) {
        const std::string junk(behaviour["junk_bytes"].get<size_t>(), 'x');
        std::fwrite(junk.data(), 1, junk.size(), stdout);
        std::fflush(stdout);
    }

    const std::string marker =
        behaviour.value("marker", std::string(behaviour.contains("junk_bytes") ? "never" : "now"));
    if (marker == "delay")
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.value("marker_delay_ms", 500)));
    if (marker == "now" || marker == "delay") {
        std::fputs("velunar core started\n", stdout);
        std::fflush(stdout);
    }

    if (behaviour.contains("die_after_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour["die_after_ms"].get<int>()));
        finish(behaviour.value("die_code", 3));
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
