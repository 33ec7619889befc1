#pragma once
// The host's end of the VPN channel: answers the app's calls with the session's work and
// carries the host log's warnings and errors to the app as "onNativeError". Each start runs on
// a worker thread of its own, which this object owns: destroying it waits for them.

#include "contract/vpn_contract.h"
#include "host/log/host_log.h"

#include <engine/method_channel.h>

#include <memory>

namespace velunar::host {

class Session;

class VpnChannel final {
public:
    static constexpr const char* kName = contract::kChannelName;

    // Installs the handler on `messenger` (which must outlive this object).
    VpnChannel(tressel::BinaryMessenger* messenger, std::shared_ptr<Session> session);
    // Removes the handler, then joins the start workers (a start in flight ends sooner once
    // its session is closed).
    ~VpnChannel();
    VpnChannel(const VpnChannel&) = delete;
    VpnChannel& operator=(const VpnChannel&) = delete;

    // For the log's hook: sends "onNativeError" from any thread while this channel exists.
    ErrorHook errorSender() const;

    // The threads that answer "startVpn" calls.
    class StartWorkers;

    // Answers one call; exposed so the start-up can route calls of its own.
    static void handle(Session& session, const std::shared_ptr<Session>& owner, StartWorkers& workers,
                       const tressel::MethodCall& call, const tressel::MethodResult& result);

private:
    std::shared_ptr<tressel::MethodChannel> m_channel;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<StartWorkers> m_workers;
};

}  // namespace velunar::host
