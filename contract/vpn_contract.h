#pragma once
// The VPN channel between the host and the app, written once: the channel's name, its
// methods and argument keys, the start and switch requests with their encoding, and the
// error codes and texts the host sends. Qt-free: the host's channel handler, its session and
// the app's bridge all include it.

#include <engine/encodable_value.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velunar::contract {

inline constexpr const char* kChannelName = "com.tallowmere.velunar/vpn";

// Method names, both directions.
namespace method {
inline constexpr const char* kStartVpn = "startVpn";
inline constexpr const char* kStopVpn = "stopVpn";
inline constexpr const char* kCheckVpn = "checkVpn";
inline constexpr const char* kSwitchNode = "switchNode";
inline constexpr const char* kForceGC = "forceGC";
inline constexpr const char* kLogEvent = "logEvent";
// Host to app.
inline constexpr const char* kOnNativeError = "onNativeError";
}  // namespace method

// Argument keys.
namespace key {
inline constexpr const char* kTunId = "tunId";
inline constexpr const char* kUuid = "uuid";
inline constexpr const char* kHost = "host";
inline constexpr const char* kPort = "port";
inline constexpr const char* kMethod = "method";
inline constexpr const char* kGlobal = "global";
inline constexpr const char* kConfig = "config";
inline constexpr const char* kTimeoutSeconds = "timeout_seconds";
inline constexpr const char* kServer = "server";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kEventName = "eventName";
inline constexpr const char* kLevel = "level";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kCode = "code";
inline constexpr const char* kExtras = "extras";
}  // namespace key

// Argument faults while decoding, with the texts the app's reports have always carried.
struct MissingKey final : std::out_of_range {
    MissingKey() : std::out_of_range("invalid map<K, T> key") {}
};
struct WrongKind final : std::exception {
    const char* what() const noexcept override { return "bad variant access"; }
};

// A value of exactly the kind T; MissingKey or WrongKind otherwise.
template <class T>
const T& argument(const tressel::EncodableMap& map, const char* name) {
    const tressel::EncodableValue* v = tressel::findKey(map, name);
    if (!v) throw MissingKey();
    const T* typed = v->getIf<T>();
    if (!typed) throw WrongKind();
    return *typed;
}

// "startVpn". The app puts the keys in this order; the host reads them in its own.
struct StartRequest {
    std::string host;
    int32_t port = 0;
    std::string method;
    bool global = false;
    std::string uuid;
    std::string tunId;
    int64_t timeoutSeconds = 0;
    // Null on the wire when absent (the host refuses that as a wrong kind).
    std::optional<std::string> config;

    tressel::EncodableMap encode() const {
        using tressel::EncodableValue;
        tressel::EncodableMap m;
        m[EncodableValue(key::kHost)] = EncodableValue(host);
        m[EncodableValue(key::kPort)] = EncodableValue(port);
        m[EncodableValue(key::kMethod)] = EncodableValue(method);
        m[EncodableValue(key::kGlobal)] = EncodableValue(global);
        m[EncodableValue(key::kUuid)] = EncodableValue(uuid);
        m[EncodableValue(key::kTunId)] = EncodableValue(tunId);
        // The codec's smallest integer that holds it; the host takes only 32 bits.
        if (timeoutSeconds >= INT32_MIN && timeoutSeconds <= INT32_MAX)
            m[EncodableValue(key::kTimeoutSeconds)] = EncodableValue(static_cast<int32_t>(timeoutSeconds));
        else
            m[EncodableValue(key::kTimeoutSeconds)] = EncodableValue(timeoutSeconds);
        m[EncodableValue(key::kConfig)] = config ? EncodableValue(*config) : EncodableValue();
        return m;
    }
    // In the host's order: every key present with exactly its kind (32-bit port and time
    // limit, boolean global, text config); MissingKey or WrongKind otherwise.
    static StartRequest decode(const tressel::EncodableMap& m) {
        StartRequest r;
        r.tunId = argument<std::string>(m, key::kTunId);
        r.uuid = argument<std::string>(m, key::kUuid);
        r.host = argument<std::string>(m, key::kHost);
        r.port = argument<int32_t>(m, key::kPort);
        r.method = argument<std::string>(m, key::kMethod);
        r.global = argument<bool>(m, key::kGlobal);
        r.config = argument<std::string>(m, key::kConfig);
        r.timeoutSeconds = argument<int32_t>(m, key::kTimeoutSeconds);
        return r;
    }
};

// "switchNode".
struct SwitchRequest {
    std::string server;
    int32_t port = 0;
    std::string method;
    std::string password;

    tressel::EncodableMap encode() const {
        using tressel::EncodableValue;
        tressel::EncodableMap m;
        m[EncodableValue(key::kServer)] = EncodableValue(server);
        m[EncodableValue(key::kPort)] = EncodableValue(port);
        m[EncodableValue(key::kMethod)] = EncodableValue(method);
        m[EncodableValue(key::kPassword)] = EncodableValue(password);
        return m;
    }
    static SwitchRequest decode(const tressel::EncodableMap& m) {
        SwitchRequest r;
        r.server = argument<std::string>(m, key::kServer);
        r.port = argument<int32_t>(m, key::kPort);
        r.method = argument<std::string>(m, key::kMethod);
        r.password = argument<std::string>(m, key::kPassword);
        return r;
    }
};

// ---- errors ------------------------------------------------------------------------------

// Start results (the session's errorCode) and their texts.
namespace start {
inline constexpr int kOk = 0;
inline constexpr int kAlreadyStarted = 1002;
inline constexpr int kNoHost = 1003;
inline constexpr int kLaunchFailed = 1006;
inline constexpr int kNoStartup = 1007;
inline constexpr int kStopFailed = 1008;
inline constexpr int kOtherFailure = 1012;
inline constexpr int kNoRuntimeFolder = 1101;
inline constexpr int kNoFolder = 1102;
inline constexpr int kConfigNotWritten = 1103;

inline constexpr const char* kAlreadyStartedText = "sub process already started";
inline constexpr const char* kNoHostText =
    "Failed to resolve the node domain name, please pull down to refresh the node list";
inline constexpr const char* kNoHostDetails = "host parameter is empty";
inline constexpr const char* kPipeText = "Failed to create pipe.";
inline constexpr const char* kHandleInfoText = "Failed to set handle information.";
inline constexpr const char* kLaunchText = "Failed to start core process.";
inline constexpr const char* kNoStartupText = "VPN startup failed, please try restarting your computer";
inline constexpr const char* kStopFailedText = "Failed to get child process, may not stop process tree proplely";
inline constexpr const char* kNoRuntimeFolderText = "Failed to get AppData directory";
inline constexpr const char* kNoFolderText = "Failed to create directory";
inline constexpr const char* kConfigNotWrittenText = "Failed to write config file";
}  // namespace start

// Error reply codes of the channel handler that are not start results.
namespace reply {
inline constexpr const char* kInvalidArguments = "Invalid arguments";
inline constexpr const char* kStartException = "startVpn_exception";
inline constexpr const char* kSwitchArguments = "E2005";
inline constexpr const char* kSwitchFailed = "E3007";
inline constexpr const char* kOther = "1";

inline constexpr const char* kStartArgumentsText = "Invalid arguments for vpnStart";
inline constexpr const char* kSwitchArgumentsText = "Invalid arguments for switchNode";
inline constexpr const char* kSwitchFailedText = "Failed to switch node";
inline constexpr const char* kLogEventArgumentsText = "Invalid arguments for logEvent";
inline constexpr const char* kEventNameText = "event_name is required";
inline constexpr const char* kUnknownVpnText = "Unknown VPN error";
inline constexpr const char* kUnknownText = "Unknown error";
inline constexpr const char* kUnknownContactText = "Unknown error, please contact the administrator";
}  // namespace reply

// The app's error code ("E" + four digits) for an error reply of the host, from its code
// (with its message where one code has several causes). None when the code is not one of
// ours: the app then falls back to the message alone.
inline std::optional<std::string> appErrorCode(std::string_view code, std::string_view message) {
    // Codes that already are the app's.
    if (code.size() == 5 && code[0] == 'E' && code.find_first_not_of("0123456789", 1) == std::string_view::npos)
        return std::string(code);
    if (code == "1002") return "E3002";
    if (code == "1003") return "E3004";
    if (code == "1007") return "E3006";
    if (code == "1008") return "E3008";
    if (code == "1006") {
        if (message == start::kPipeText || message == start::kHandleInfoText) return "E3005";
        if (message == start::kLaunchText) return "E3003";
        return std::nullopt;
    }
    // Folder and file failures and the catch-all: no code of their own on the app's side.
    if (code == "1012" || code == "1101" || code == "1102" || code == "1103") return "E9999";
    return std::nullopt;
}

}  // namespace velunar::contract
