#include "host/session/session.h"

#include "common_utils/network/json_limits.h"

#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/power_events.h"
#include "host/session/vpn_exception.h"

#include "contract/vpn_contract.h"
#include "host/system/system_preparation.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace velunar::host {

namespace {

using Clock = std::chrono::steady_clock;
using platform::ChildProcess;
using platform::PipeWriter;

constexpr const char* kMarker = "velunar core started";
constexpr size_t kHandshakeBytes = 50000;
constexpr size_t kChunk = 4095;
constexpr int kMaxRestarts = 3;
constexpr auto kReapWait = std::chrono::milliseconds(2000);

// Texts from callers may hold bytes that are not UTF-8; they are sent on, never a reason to fail.
std::string dumpJson(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What monitorCore needs to start the same core again.
struct LaunchPlan {
    StartArgs args;  // config holds the text written for the core
    std::string configPath;
};

}  // namespace

std::string StartResult::toJson() const {
    nlohmann::ordered_json j;
    j["errorCode"] = errorCode;
    j["errorMessage"] = errorMessage;
    j["errorDetails"] = errorDetails;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Session::State : std::enable_shared_from_this<Session::State> {
    std::shared_ptr<HostLog> log;
    std::shared_ptr<SystemPreparation> system;
    SessionOptions options;

    // Session state; never held across a wait, a pipe read, a sleep or a termination.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopped = true;
    bool connected = false;
    int restartAttempts = 0;
    std::shared_ptr<ChildProcess> core;  // CoreProcess
    std::shared_ptr<PipeWriter> coreStdin;
    // A launch (a start or a restart) is under way; it owns the hand-off file meanwhile.
    bool launching = false;
    // Counts stops: a launch that began under an older count must not record its core.
    uint64_t stopEpoch = 0;
    // Counts finished stops: sleepers wake when it moves.
    uint64_t wakeEpoch = 0;
    bool closing = false;
    bool powerWatchStarted = false;
    // Threads of the session, joined by close(): one monitor per launched core, the power watch.
    struct Monitor {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Monitor> monitors;
    std::jthread powerWatch;
    std::optional<StartResult> startResult;

    // Keeps lines on the core's stdin whole when several threads write.
    std::mutex stdinMutex;

    HostLog& lg() const { return *log; }

    // Waits `d` in full unless a stop finishes (wakeEpoch moves) or the session closes.
    // Returns true when the whole time has passed.
    bool sleepFor(std::chrono::milliseconds d, uint64_t wakeAt) {
        const auto deadline = Clock::now() + d;
        std::unique_lock lock(mutex);
        while (!closing && wakeEpoch == wakeAt) {
            if (Clock::now() >= deadline) return true;
            wake.wait_until(lock, deadline);
        }
        return false;
    }

    void startPowerWatchOnce();

    // A launch: spawn the core with pipes and record it, wait for its start-up marker, and
    // reap it when it did not come up.
    struct SpawnedCore {
        std::shared_ptr<ChildProcess> process;
        std::unique_ptr<platform::PipeReader> output;
    };
    struct Handshake {
        bool found = false;
        bool outputClosed = false;
        bool timedOut = false;
        bool closing = false;
    };
    std::shared_ptr<ChildProcess> launchCore(const std::string& executable, const std::vector<std::string>& arguments,
                                             uint64_t epoch);
    std::optional<SpawnedCore> spawnCore(const std::string& executable, const std::vector<std::string>& arguments,
                                         uint64_t epoch);
    Handshake awaitHandshake(ChildProcess& process, platform::PipeReader& output);
    // Ends a core that did not come up and clears its record; its exit code.
    int reapFailedCore(const std::shared_ptr<ChildProcess>& process, bool stillRunning);
    bool startVelunar1(const LaunchPlan& plan, uint64_t epoch);
    void monitorCore(std::shared_ptr<ChildProcess> process, LaunchPlan plan, uint64_t wakeAt);
    void onCoreExit(const LaunchPlan& plan);
    int vpnStop(int stopType);
    void stopCore();
    void killProcessTree(platform::ProcessId id);
    bool writeToCore(const std::shared_ptr<PipeWriter>& in, const std::string& line);
};

// ---------------------------------------------------------------------------------------

std::vector<std::string> Session::coreArguments(const std::string& configPath, int timeoutSeconds) {
    std::vector<std::string> args{"--config", configPath};
    if (timeoutSeconds >= 1) {
        args.push_back("--timeout_seconds");
        args.push_back(std::to_string(timeoutSeconds));
    }
    return args;
}

std::string Session::stripIpv6(const std::string& config, HostLog& log) {
    // Depth-limited: writing the document out again recurses once per level.
    auto doc = JsonLimits::parse<nlohmann::ordered_json>(config);
    if (doc.is_discarded()) {
        log.error(2004, "Failed to parse config for IPv6 strip, using original config");
        return config;
    }
    if (doc.is_object()) {
        auto it = doc.find("inbounds");
        if (it != doc.end() && it->is_array()) {
            for (auto& inbound : *it) {
                if (inbound.is_object() && inbound.erase("inet6_address") > 0)
                    log.info("Removed inet6_address from config for IPv6 compatibility");
            }
        }
    }
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Session::State::startPowerWatchOnce() {
    {
        std::lock_guard lock(mutex);
        if (powerWatchStarted || !options.watchPower || closing) return;
        powerWatchStarted = true;
    }
    std::weak_ptr<State> weak = weak_from_this();
    platform::PowerWatch watch;
    watch.busAddress = options.powerBusAddress;
    watch.onResume = [weak] {
        auto s = weak.lock();
        if (!s) return;
        bool isConnected;
        {
            std::lock_guard lock(s->mutex);
            isConnected = s->connected;
        }
        // Reconnecting is the app's business; the host only notes it.
        if (isConnected) s->lg().info("System resumed from suspend. connect is true, reconnect vpn");
    };
    watch.onFailure = [weak](platform::PowerWatchFailure failure) {
        auto s = weak.lock();
        if (!s) return;
        s->lg().error(9999, failure == platform::PowerWatchFailure::ClassRegistration
                                ? "Failed to register window class in createPowerMonitorWindow."
                                : "Failed to create window in createPowerMonitorWindow.");
    };
    std::jthread thread = platform::startPowerWatch(std::move(watch));
    {
        std::lock_guard lock(mutex);
        if (!closing) {
            powerWatch = std::move(thread);
            return;
        }
    }
    // Closed meanwhile: the thread is stopped and joined here, outside the lock.
}

// ---------------------------------------------------------------------------------------
// Launch and handshake

std::shared_ptr<ChildProcess> Session::State::launchCore(const std::string& executable,
                                                         const std::vector<std::string>& arguments, uint64_t epoch) {
    auto spawned = spawnCore(executable, arguments, epoch);
    if (!spawned) return nullptr;  // a stop came first
    std::shared_ptr<ChildProcess> process = spawned->process;
    const Handshake handshake = awaitHandshake(*process, *spawned->output);
    spawned->output.reset();

    if (handshake.found) {
        lg().info("Process started successfully: velunar core started");
        return process;
    }
    if (handshake.closing) {
        // The host is ending: the start is abandoned and its core with it.
        reapFailedCore(process, true);
        lg().info("Start abandoned: the host is closing");
        throw VpnException(contract::start::kOtherFailure, "host is closing", "");
    }
    // The output closes as the core exits; give the system a moment to report the exit.
    if (handshake.outputClosed) process->waitFor(options.timing.exitAfterClose);
    int exitCode = 0;
    if (process->poll(exitCode) == ChildProcess::State::Running && !handshake.timedOut)
        return process;  // busy but alive: started

    exitCode = reapFailedCore(process, handshake.timedOut);
    lg().error(3006, "Core subprocess started but did not emit 'velunar core started' within read window",
               dumpJson(nlohmann::json{{"exit_code", exitCode}}));
    throw VpnException(contract::start::kNoStartup, contract::start::kNoStartupText,
                       "Failed to detect successful startup message.");
}

std::optional<Session::State::SpawnedCore> Session::State::spawnCore(const std::string& executable,
                                                                     const std::vector<std::string>& arguments,
                                                                     uint64_t epoch) {
    lg().info("Starting process: " + executable);
    std::shared_ptr<ChildProcess> stale;
    {
        std::lock_guard lock(mutex);
        stale = std::move(core);
    }
    if (stale) stale->close();

    auto spawned = platform::spawnWithPipes(executable, arguments);
    if (auto* failure = std::get_if<platform::SpawnFailure>(&spawned)) {
        const std::string gle = dumpJson(nlohmann::json{{"gle", failure->error}});
        using Step = platform::SpawnFailure::Step;
        switch (failure->step) {
        case Step::OutputPipe:
            lg().error(3005, "CreatePipe failed for Core stdout", gle);
            throw VpnException(contract::start::kLaunchFailed, contract::start::kPipeText,
                               "Failed to create pipe for stdout.");
        case Step::OutputPipeFlags:
            lg().error(3005, "SetHandleInformation failed for Core stdout", gle);
            throw VpnException(contract::start::kLaunchFailed, contract::start::kHandleInfoText,
                               "Failed to set handle information for stdout.");
        case Step::InputPipe:
            lg().error(3005, "CreatePipe failed for Core stdin", gle);
            throw VpnException(contract::start::kLaunchFailed, contract::start::kPipeText,
                               "Failed to create pipe for stdin.");
        case Step::ProcessCreation: {
            // The path goes in escaped: a Windows path's backslashes must not break the line.
            nlohmann::ordered_json details;
            details["gle"] = failure->error;
            details["exe"] = executable;
            lg().error(3003, "CreateProcessW failed for Core subprocess",
                       details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            throw VpnException(contract::start::kLaunchFailed, contract::start::kLaunchText,
                               "Failed to start process: " + executable);
        }
        }
    }
    auto& child = std::get<platform::SpawnedProcess>(spawned);
    if (!child.process) {
        lg().error(3006, "Core subprocess handle is null after CreateProcessW reported success");
        throw VpnException(contract::start::kNoStartup, contract::start::kNoStartupText, "Process handle is null.");
    }
    std::shared_ptr<PipeWriter> input(std::move(child.input));
    bool cancelled = false;
    {
        std::lock_guard lock(mutex);
        // A stop that came while this launch was under way has already run; recording the
        // core now would leave it running with nobody to stop it.
        if (epoch != stopEpoch || stopped || closing) {
            cancelled = true;
        } else {
            coreStdin = input;
            core = child.process;
        }
    }
    if (cancelled) {
        child.process->terminate(1);
        child.process->waitFor(kReapWait);
        child.process->close();
        return std::nullopt;
    }
    lg().info("Started process " + std::to_string(child.process->id()) + " with command line: " + child.commandLine);
    return SpawnedCore{child.process, std::move(child.output)};
}

Session::State::Handshake Session::State::awaitHandshake(ChildProcess& process, platform::PipeReader& output) {
    // The marker on the core's output, looked for across chunk borders too, so a marker split
    // between two reads still counts.
    Handshake h;
    const auto deadline = Clock::now() + options.timing.handshakeLimit;
    const size_t keep = std::strlen(kMarker) - 1;
    std::string window;
    size_t total = 0;
    char buffer[kChunk + 1];
    while (total < kHandshakeBytes) {
        {
            std::lock_guard lock(mutex);
            h.closing = closing;
        }
        if (h.closing) return h;
        const auto now = Clock::now();
        if (now >= deadline) {
            h.timedOut = true;
            return h;
        }
        const auto wait = std::min<std::chrono::milliseconds>(
            options.timing.noDataWait,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
        const auto r = output.read(buffer, kChunk, wait);
        using St = platform::PipeReader::Status;
        if (r.status == St::Data) {
            total += r.bytes;
            // A chunk counts as text up to its first NUL.
            const size_t textLen = ::strnlen(buffer, r.bytes);
            window.append(buffer, textLen);
            if (window.find(kMarker) != std::string::npos) {
                h.found = true;
                return h;
            }
            if (textLen < r.bytes) window.clear();
            if (window.size() > keep) window.erase(0, window.size() - keep);
            continue;
        }
        if (r.status == St::NoData) {
            // A core that has ended while something it started still holds the pipe.
            int code = 0;
            if (process.poll(code) == ChildProcess::State::Exited) {
                h.outputClosed = true;
                return h;
            }
            continue;
        }
        h.outputClosed = true;  // closed or failed: reading ends
        return h;
    }
    return h;
}

int Session::State::reapFailedCore(const std::shared_ptr<ChildProcess>& process, bool stillRunning) {
    int exitCode = 0;
    if (stillRunning && process->poll(exitCode) == ChildProcess::State::Running) {
        // Silent past the limit: treat as failed and leave nothing of it behind.
        try {
            killProcessTree(process->id());
        } catch (const VpnException&) {
            process->terminate(1);
        }
    } else {
        process->terminate(1);
    }
    process->waitFor(kReapWait);
    process->poll(exitCode);
    {
        std::lock_guard lock(mutex);
        if (core == process) {
            core.reset();
            coreStdin.reset();
        }
    }
    process->close();
    return exitCode;
}

// Returns false when nothing was launched because a stop came first.
bool Session::State::startVelunar1(const LaunchPlan& plan, uint64_t epoch) {
    const auto arguments = coreArguments(plan.configPath, plan.args.timeoutSeconds);
    {
        std::lock_guard lock(mutex);
        if (stopped || epoch != stopEpoch) return false;
    }
    const std::string name = platform::coreExecutableName();
    std::string executable;
    const std::string& folder = options.hostFolder;
    // Only the host's own folder: the current directory is whoever started us, and the core
    // runs with the host's rights.
    if (folder.empty()) {
        lg().error(3003, "Core exe path unknown: the host folder could not be determined");
        throw VpnException(1006, "Failed to start core process.", "Failed to start process: host folder unknown");
    }
    executable = platform::joinPath(platform::joinPath(folder, "core"), name);
    lg().info("Core exe resolved via module dir: " + executable);
    auto process = launchCore(executable, arguments, epoch);
    if (!process) return false;
    std::lock_guard lock(mutex);
    // An ending session watches nothing more; close() joins the monitors it has.
    if (closing) return true;
    const uint64_t wakeAt = wakeEpoch;
    for (auto it = monitors.begin(); it != monitors.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = monitors.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    // close() joins every monitor before the state goes, so the raw pointer stays valid.
    monitors.push_back({std::thread([this, process, plan, wakeAt, done]() mutable {
                            monitorCore(std::move(process), std::move(plan), wakeAt);
                            done->store(true);
                        }),
                        done});
    return true;
}

// ---------------------------------------------------------------------------------------
// Watch and restart

void Session::State::monitorCore(std::shared_ptr<ChildProcess> process, LaunchPlan plan, uint64_t wakeAt) {
    sleepFor(options.timing.monitorFirstWait, wakeAt);
    for (;;) {
        int code = 0;
        const auto state = process->poll(code);
        if (state == ChildProcess::State::Running) {
            {
                std::lock_guard lock(mutex);
                // Another core has taken over the record, or the session is ending: this
                // process is no longer ours to watch.
                if (closing || (core && core != process)) return;
                wakeAt = wakeEpoch;
            }
            sleepFor(options.timing.monitorPoll, wakeAt);
            continue;
        }
        if (state == ChildProcess::State::Exited)
            lg().info("Process " + std::to_string(process->id()) + " exited with code " + std::to_string(code));
        break;
    }
    bool ours = false;
    {
        std::lock_guard lock(mutex);
        if (closing) return;
        if (core == process) {
            core.reset();
            ours = true;
        }
    }
    // A stop or a newer launch took the record away: the exit is none of this monitor's
    // business, and deciding a restart now would act on a newer session.
    if (!ours) return;
    process->close();
    try {
        onCoreExit(plan);
    } catch (const VpnException& e) {
        lg().error(3003, "Failed to handle process monitoring: " + e.message());
    } catch (const std::exception& e) {
        lg().error(3003, std::string("Failed to handle process monitoring: ") + e.what());
    }
}

void Session::State::onCoreExit(const LaunchPlan& plan) {
    int attempt;
    uint64_t epoch, wakeAt;
    {
        std::lock_guard lock(mutex);
        if (!connected) return;
        if (restartAttempts < kMaxRestarts) {
            attempt = ++restartAttempts;
            epoch = stopEpoch;
            wakeAt = wakeEpoch;
        } else {
            attempt = 0;
        }
    }
    if (attempt == 0) {
        vpnStop(2);
        return;
    }
    const auto delay = options.timing.restartStep * attempt;
    lg().info("Retrying startVelunar1 in " + std::to_string(delay.count()) + "ms (Attempt " + std::to_string(attempt)
              + "/" + std::to_string(kMaxRestarts) + ")");
    if (!sleepFor(delay, wakeAt)) return;  // stopped meanwhile: no relaunch

    {
        std::lock_guard lock(mutex);
        // A start of the app's own may have brought a core up meanwhile.
        if (stopped || epoch != stopEpoch || launching || core) return;
        launching = true;
    }
    struct Done {
        State* s;
        ~Done() {
            std::lock_guard lock(s->mutex);
            s->launching = false;
        }
    } done{this};

    // The hand-off file only lives while a launch is under way; write it again for this one.
    int error = 0;
    if (!platform::writePrivateFile(plan.configPath, plan.args.config, error)) {
        lg().error(2004, "Failed to write config file: " + plan.configPath);
        throw VpnException(contract::start::kConfigNotWritten, contract::start::kConfigNotWrittenText, "");
    }
    struct RemoveFile {
        State* s;
        const std::string& path;
        ~RemoveFile() {
            int err = 0;
            if (platform::removeFile(path, err))
                s->lg().info("Config file removed: " + path);
            else
                s->lg().error(2004, "Failed to remove config file: " + platform::systemErrorText(err));
        }
    } removeFile{this, plan.configPath};
    startVelunar1(plan, epoch);
}

// ---------------------------------------------------------------------------------------
// Stop

int Session::State::vpnStop(int stopType) {
    lg().info("vpnStop called with stopType: " + std::to_string(stopType));
    bool alreadyStopped;
    {
        std::lock_guard lock(mutex);
        alreadyStopped = stopped;
        if (!stopped) {
            stopped = true;
            connected = false;
            ++stopEpoch;
        }
    }
    if (alreadyStopped) {
        lg().info("VPN already stopping");
        return 0;
    }
    if (stopType == 0)
        lg().info("try to stop vpn");
    else if (stopType == 1)
        lg().error(3008, "vpnStop called with first nesth failed, stop all process");
    else if (stopType == 2)
        lg().error(3008, "vpnStop called with velunar1 failed, stop all process");
    stopCore();
    {
        std::lock_guard lock(mutex);
        ++wakeEpoch;
    }
    wake.notify_all();
    return 0;
}

void Session::State::stopCore() {
    std::shared_ptr<ChildProcess> process;
    try {
        std::shared_ptr<PipeWriter> in;
        {
            std::lock_guard lock(mutex);
            in = std::move(coreStdin);
            process = core;
        }
        in.reset();
        if (process) {
            try {
                killProcessTree(process->id());
            } catch (const VpnException& e) {
                lg().error(3008, "Error while stopping process: " + e.message());
            }
            // Reap it, so a stop followed by a start never finds the old core in the way.
            process->waitFor(kReapWait);
        } else {
            lg().info("Process already stopped");
        }
    } catch (const std::exception& e) {
        lg().error(3008, std::string("Failed to stop velunar1: ") + e.what());
    }
    {
        std::lock_guard lock(mutex);
        restartAttempts = 0;
        if (core == process) core.reset();
    }
    if (process) process->close();
}

void Session::State::killProcessTree(platform::ProcessId id) {
    std::vector<platform::ProcessEntry> all;
    switch (platform::listProcesses(all)) {
    case platform::ProcessListStatus::SnapshotFailed:
        throw VpnException(contract::start::kStopFailed, contract::start::kStopFailedText, "Error creating snapshot");
    case platform::ProcessListStatus::FirstEntryFailed:
        throw VpnException(contract::start::kStopFailed, contract::start::kStopFailedText,
                           "Failed to enumerate processes");
    case platform::ProcessListStatus::Ok:
        break;
    }
    for (const auto& entry : all) {
        if (entry.parentId == id && entry.id != id) killProcessTree(entry.id);
    }
    switch (platform::terminateProcessById(id, 1)) {
    case platform::TerminateOutcome::Terminated:
        lg().info("Terminated process PID: " + std::to_string(id));
        break;
    case platform::TerminateOutcome::NotTerminated:
        lg().info("process PID: " + std::to_string(id) + " already terminated");
        break;
    case platform::TerminateOutcome::NotOpened:
        break;
    }
}

bool Session::State::writeToCore(const std::shared_ptr<PipeWriter>& in, const std::string& line) {
    std::lock_guard lock(stdinMutex);
    return in->writeAll(line);
}

// ---------------------------------------------------------------------------------------

Session::Session(std::shared_ptr<HostLog> log, std::shared_ptr<SystemPreparation> system, SessionOptions options)
    : m_state(std::make_shared<State>()) {
    m_state->log = std::move(log);
    m_state->system = std::move(system);
    m_state->options = std::move(options);
}

Session::~Session() {
    close();
}

void Session::close() {
    State& s = *m_state;
    std::vector<State::Monitor> monitors;
    std::jthread powerWatch;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
        monitors.swap(s.monitors);
        powerWatch = std::move(s.powerWatch);
    }
    s.wake.notify_all();
    // Monitors first (they may still log), then the power watch (stopped and joined as it goes).
    for (auto& m : monitors)
        if (m.thread.joinable()) m.thread.join();
}

StartResult Session::vpnStart(const StartArgs& a) {
    State& s = *m_state;
    HostLog& log = s.lg();
    if (!s.system->ensureDnsCacheAutoStart()) log.info("Failed to modify DNS cache registry.");
    if (!s.system->clearHostsFile()) log.info("Failed to clear hosts file, VPN may have DNS routing issues");
    s.startPowerWatchOnce();
    log.info("VPN START port=" + std::to_string(a.port) + " global=" + (a.global ? "1" : "0"));

    StartResult result;
    uint64_t epoch = 0;
    platform::ProcessId running = 0;
    bool refused = false;
    {
        std::lock_guard lock(s.mutex);
        // A start still under way counts as running too: two launches would leave one
        // core without a record.
        if (s.core || s.launching) {
            refused = true;
            running = s.core ? s.core->id() : 0;
        } else {
            s.stopped = false;
            s.launching = true;
            epoch = s.stopEpoch;
        }
    }
    if (refused) {
        log.error(3002, "vpnStart: Core process already running, pid=" + std::to_string(running));
        result = {contract::start::kAlreadyStarted, contract::start::kAlreadyStartedText, ""};
        std::lock_guard lock(s.mutex);
        s.startResult = result;
        return result;
    }

    std::string path;
    do {
        if (a.host.empty()) {
            log.error(1001, "host is empty, DNS resolution should be done in Tressel layer");
            result = {contract::start::kNoHost, contract::start::kNoHostText, contract::start::kNoHostDetails};
            break;
        }
        const auto root = s.options.runtimeRoot ? s.options.runtimeRoot : platform::defaultRuntimeRoot();
        if (!root || root->empty() || root->size() > 255) {
            log.error(4004, "Failed to get AppData directory");
            result = {contract::start::kNoRuntimeFolder, contract::start::kNoRuntimeFolderText, ""};
            break;
        }
        const std::string folder = platform::handoffFolder(*root);
        int error = 0;
        if (!platform::createFolders(folder, true, error)) {
            log.error(4004, "Failed to create directory: " + platform::systemErrorText(error));
            result = {contract::start::kNoFolder, contract::start::kNoFolderText, ""};
            break;
        }
        path = platform::joinPath(folder, "config.json");
        const std::string text = Session::stripIpv6(a.config, log);
        if (!platform::writePrivateFile(path, text, error)) {
            log.error(2004, "Failed to write config file: " + path);
            result = {contract::start::kConfigNotWritten, contract::start::kConfigNotWrittenText, ""};
            break;
        }
        try {
            if (s.options.beforeLaunch) s.options.beforeLaunch();
            LaunchPlan plan{a, path};
            plan.args.config = text;
            const bool launched = s.startVelunar1(plan, epoch);
            bool cancelled = false;
            {
                std::lock_guard lock(s.mutex);
                // Connected only with our own core recorded and no stop since this start began.
                if (launched && !s.stopped && s.stopEpoch == epoch && s.core)
                    s.connected = true;
                else
                    cancelled = true;
            }
            if (cancelled)
                result = {contract::start::kOtherFailure, "Failed to connect to VPN", "stopped while starting"};
        } catch (const VpnException& e) {
            result = {e.code(), e.message(), e.details()};
        } catch (const std::exception& e) {
            result = {contract::start::kOtherFailure, e.what(), ""};
        } catch (...) {
            result = {contract::start::kOtherFailure, contract::reply::kUnknownText, ""};
        }
    } while (false);

    log.info("Start vpn end!");
    if (!path.empty()) {
        int error = 0;
        if (platform::removeFile(path, error))
            log.info("Config file removed: " + path);
        else
            log.error(2004, "Failed to remove config file: " + platform::systemErrorText(error));
    }
    std::lock_guard lock(s.mutex);
    s.launching = false;
    s.startResult = result;
    return result;
}

int Session::vpnStop(int stopType) {
    return m_state->vpnStop(stopType);
}

int Session::vpnSwitchNode(const std::string& server, int port, const std::string& method,
                           const std::string& password) {
    State& s = *m_state;
    s.lg().info("vpnSwitchNode: port=" + std::to_string(port));
    bool isConnected;
    std::shared_ptr<PipeWriter> in;
    {
        std::lock_guard lock(s.mutex);
        isConnected = s.connected;
        in = s.coreStdin;
    }
    if (isConnected && in) {
        // Keys in ascending order: cmd, method, password, port, server.
        const nlohmann::json message = {
            {"cmd", "switchNode"}, {"method", method}, {"password", password}, {"port", port}, {"server", server}};
        if (s.writeToCore(in, dumpJson(message) + "\n")) {
            s.lg().info("vpnSwitchNode: sent to core (port=" + std::to_string(port) + ")");
            return 0;
        }
        s.lg().error(3007, "vpnSwitchNode: failed to write to core stdin");
        return -1;
    }
    s.lg().error(3007, std::string("vpnSwitchNode: VPN not connected (connected=") + (isConnected ? "1" : "0")
                           + ") or pipe null=" + (in ? "0" : "1"));
    return -1;
}

int Session::vpnCheck() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->connected ? 1 : 0;
}

void Session::vpnForceGC() {
    State& s = *m_state;
    std::shared_ptr<PipeWriter> in;
    {
        std::lock_guard lock(s.mutex);
        if (!s.connected) return;
        in = s.coreStdin;
    }
    if (in) s.writeToCore(in, "{\"cmd\":\"forceGC\"}\n");
}

std::string Session::startResult() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->startResult ? m_state->startResult->toJson() : std::string();
}

platform::ProcessId Session::coreProcessId() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->core ? m_state->core->id() : 0;
}

bool Session::isStopped() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stopped;
}

int Session::restartAttempts() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->restartAttempts;
}

}  // namespace velunar::host
