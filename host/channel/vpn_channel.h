#pragma once
// The host's end of the VPN channel: answers the app's calls with the session's work and
// carries the host log's warnings and errors to the app as "onNativeError".

#include "host/log/host_log.h"

#include <engine/method_channel.h>

#include <memory>

namespace velunar::host {

class Session;

class VpnChannel final {
public:
    static constexpr const char* kName = "com.tallowmere.velunar/vpn";

    // Installs the handler on `messenger` (which must outlive this object).
    VpnChannel(tressel::BinaryMessenger* messenger, std::shared_ptr<Session> session);
    ~VpnChannel();
    VpnChannel(const VpnChannel&) = delete;
    VpnChannel& operator=(const VpnChannel&) = delete;

    // For the log's hook: sends "onNativeError" from any thread while this channel exists.
    ErrorHook errorSender() const;

    // Answers one call; exposed so the start-up can route calls of its own.
    static void handle(Session& session, const std::shared_ptr<Session>& owner, const tressel::MethodCall& call,
                       const tressel::MethodResult& result);

private:
    std::shared_ptr<tressel::MethodChannel> m_channel;
    std::shared_ptr<Session> m_session;
};

}  // namespace velunar::host
