#pragma once
// The VPN session: the start sequence, the core's launch with its start-up handshake, the
// watch over the running core with its restarts, the stop of the core's process tree and
// the two messages on the core's standard input. Thread-safe; blocking calls (start, stop)
// belong on the threads the channel gives them.

#include "host/platform/process.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velunar::host {

class HostLog;
class SystemPreparation;

struct SessionTiming {
    std::chrono::milliseconds monitorFirstWait{3000};
    std::chrono::milliseconds monitorPoll{1000};
    std::chrono::milliseconds restartStep{3000};
    // The app gives up on a start after 40 s; a silent core is given up on before that.
    std::chrono::milliseconds handshakeLimit{35000};
    std::chrono::milliseconds noDataWait{5};
    // After the core's output closes, how long it may take the core to be seen as ended.
    std::chrono::milliseconds exitAfterClose{1000};
};

struct SessionOptions {
    std::string hostFolder;        // where "core/" lives; empty when unknown
    std::string currentDirectory;  // no longer searched for "core/" (whoever started us chose it)
    // Root below which the configuration is handed to the core; unset = from the
    // environment (SystemDrive on Windows, XDG_RUNTIME_DIR on Linux).
    std::optional<std::string> runtimeRoot;
    SessionTiming timing;
    bool watchPower = true;
    std::string powerBusAddress;  // a D-Bus address instead of the system bus
    // Runs right before the launch of a start (the configuration file exists by then).
    std::function<void()> beforeLaunch;
};

struct StartArgs {
    std::string tunId;
    std::string uuid;
    std::string host;
    int port = 0;
    std::string method;
    bool global = false;
    std::string config;
    int timeoutSeconds = 0;
};

struct StartResult {
    int errorCode = 0;
    std::string errorMessage;
    std::string errorDetails;
    // Compact JSON, members in this order: what the exported vpnStart hands out.
    std::string toJson() const;
};

class Session final {
public:
    Session(std::shared_ptr<HostLog> log, std::shared_ptr<SystemPreparation> system, SessionOptions options);
    // Leaves a running core alone (the next host start sweeps it) but ends the watchers.
    ~Session();
    // Ends the session's threads: a start waiting for its core gives up (and ends that core),
    // the core monitors and the power watch are joined. The calls above still answer
    // afterwards, but nothing is watched or restarted any more. Idempotent.
    void close();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Blocks until the core has started or failed.
    StartResult vpnStart(const StartArgs& args);
    int vpnStop(int stopType);
    int vpnSwitchNode(const std::string& server, int port, const std::string& method, const std::string& password);
    int vpnCheck() const;
    void vpnForceGC();

    // The last start result (empty before the first start).
    std::string startResult() const;

    // What a test may look at.
    platform::ProcessId coreProcessId() const;
    bool isStopped() const;
    int restartAttempts() const;

    // The configuration with the IPv6 address members of its inbounds removed (logged one
    // line per removal), or the text unchanged when it is not JSON (logged as an error).
    static std::string stripIpv6(const std::string& config, HostLog& log);
    // The arguments the core is started with.
    static std::vector<std::string> coreArguments(const std::string& configPath, int timeoutSeconds);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace velunar::host
