#include "host/channel/vpn_channel.h"

#include "host/session/session.h"
#include "host/session/vpn_exception.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>

namespace velunar::host {

namespace {

using tressel::EncodableMap;
using tressel::EncodableValue;

// The app's error reports carry these exact texts, whatever our own library would say.
struct MissingKey final : std::out_of_range {
    MissingKey() : std::out_of_range("invalid map<K, T> key") {}
};
struct WrongKind final : std::exception {
    const char* what() const noexcept override { return "bad variant access"; }
};

template <class T>
const T& argument(const EncodableMap& map, const char* key) {
    const EncodableValue* v = tressel::findKey(map, key);
    if (!v) throw MissingKey();
    const T* typed = v->getIf<T>();
    if (!typed) throw WrongKind();
    return *typed;
}

void startVpn(const std::shared_ptr<Session>& session, const tressel::MethodCall& call,
              const tressel::MethodResult& result) {
    const auto* map = call.arguments.getIf<EncodableMap>();
    if (!map) {
        result.error("Invalid arguments", "Invalid arguments for vpnStart");
        return;
    }
    try {
        StartArgs args;
        args.tunId = argument<std::string>(*map, "tunId");
        args.uuid = argument<std::string>(*map, "uuid");
        args.host = argument<std::string>(*map, "host");
        args.port = argument<int32_t>(*map, "port");
        args.method = argument<std::string>(*map, "method");
        args.global = argument<bool>(*map, "global");
        args.config = argument<std::string>(*map, "config");
        args.timeoutSeconds = argument<int32_t>(*map, "timeout_seconds");
        // The start blocks until the core is up; the reply comes from the worker, once.
        std::thread([session, args = std::move(args), result]() {
            try {
                const auto reply = nlohmann::json::parse(session->vpnStart(args));
                const int code = reply.at("errorCode").get<int>();
                if (code == 0) {
                    result.success(EncodableValue(int32_t{0}));
                } else {
                    result.error(std::to_string(code), reply.at("errorMessage").get<std::string>(),
                                 EncodableValue(reply.at("errorDetails").get<std::string>()));
                }
            } catch (const std::exception& e) {
                result.error("startVpn_exception", e.what(), EncodableValue(std::string()));
            } catch (...) {
                result.error("startVpn_exception", "Unknown error", EncodableValue(std::string()));
            }
        }).detach();
    } catch (const std::exception& e) {
        result.error("Invalid arguments", e.what());
    }
}

void dispatch(Session& session, const std::shared_ptr<Session>& owner, const tressel::MethodCall& call,
              const tressel::MethodResult& result) {
    const std::string& method = call.method;
    if (method == "startVpn") {
        startVpn(owner, call, result);
    } else if (method == "stopVpn") {
        session.vpnStop(0);
        result.success(EncodableValue(int32_t{0}));
    } else if (method == "checkVpn") {
        result.success(EncodableValue(session.vpnCheck() != 0));
    } else if (method == "switchNode") {
        const auto* map = call.arguments.getIf<EncodableMap>();
        if (!map) {
            result.error("E2005", "Invalid arguments for switchNode");
            return;
        }
        const auto& server = argument<std::string>(*map, "server");
        const int32_t port = argument<int32_t>(*map, "port");
        const auto& m = argument<std::string>(*map, "method");
        const auto& password = argument<std::string>(*map, "password");
        if (session.vpnSwitchNode(server, port, m, password) == 0)
            result.success(EncodableValue(int32_t{0}));
        else
            result.error("E3007", "Failed to switch node");
    } else if (method == "forceGC") {
        session.vpnForceGC();
        result.success();
    } else if (method == "logEvent") {
        const auto* map = call.arguments.getIf<EncodableMap>();
        if (!map) {
            result.error("Invalid arguments", "Invalid arguments for logEvent");
            return;
        }
        const EncodableValue* name = tressel::findKey(*map, "eventName");
        if (!name || name->isNull()) {
            result.error("Invalid arguments", "event_name is required");
            return;
        }
        result.success(EncodableValue(true));
    } else {
        result.notImplemented();
    }
}

std::string orDefault(const char* text, const char* fallback) {
    return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

void VpnChannel::handle(Session& session, const std::shared_ptr<Session>& owner, const tressel::MethodCall& call,
                        const tressel::MethodResult& result) {
    // Nothing may reach the engine: every escape becomes an error reply.
    try {
        dispatch(session, owner, call, result);
    } catch (const VpnException& e) {
        result.error(std::to_string(e.code()), orDefault(e.what(), "Unknown VPN error"), EncodableValue(false));
    } catch (const std::exception& e) {
        result.error("1", orDefault(e.what(), "Unknown error"), EncodableValue(false));
    } catch (...) {
        result.error("1", "Unknown error, please contact the administrator", EncodableValue(false));
    }
}

VpnChannel::VpnChannel(tressel::BinaryMessenger* messenger, std::shared_ptr<Session> session)
    : m_channel(std::make_shared<tressel::MethodChannel>(messenger, kName)), m_session(std::move(session)) {
    std::weak_ptr<Session> weak = m_session;
    m_channel->setMethodCallHandler([weak](const tressel::MethodCall& call, tressel::MethodResult result) {
        auto session = weak.lock();
        if (!session) {
            result.notImplemented();
            return;
        }
        handle(*session, session, call, result);
    });
}

VpnChannel::~VpnChannel() {
    m_channel->setMethodCallHandler({});
}

ErrorHook VpnChannel::errorSender() const {
    std::weak_ptr<tressel::MethodChannel> weak = m_channel;
    return [weak](const std::string& level, const std::string& body) {
        // Posted to the messenger's thread by the messenger itself; no reply is awaited.
        if (auto channel = weak.lock())
            channel->invokeMethod("onNativeError",
                                  EncodableValue(EncodableMap{{EncodableValue("level"), EncodableValue(level)},
                                                              {EncodableValue("message"), EncodableValue(body)}}));
    };
}

}  // namespace velunar::host
