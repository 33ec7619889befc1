/*
 * Maps method calls from the messenger onto a Session and turns each outcome into a reply. The
 * handler locks its weak references and passes the call to handle, which wraps dispatch and
 * converts exceptions to error replies. Starting the VPN is the exception to the direct path:
 * startVpn hands it to StartWorkers, whose thread sends the reply later, while the other methods
 * are answered before the handler returns. In the other direction, errorSender yields a hook that
 * reports native errors over the same channel.
 */
#include "host/channel/vpn_channel.h"

#include "host/session/session.h"
#include "host/session/vpn_exception.h"

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace velunar::host {

namespace contract = velunar::contract;
using tressel::EncodableMap;
using tressel::EncodableValue;

// Owns one thread per start. Finished threads are joined at the next run() and the rest in
// joinAll(), because destroying a std::thread that is still joinable ends the process.
class VpnChannel::StartWorkers final {
public:
    ~StartWorkers() { joinAll(); }

    // Runs `work` on a thread of its own; threads that have finished are joined first.
    template <class F>
    void run(F work) {
        std::lock_guard lock(m_mutex);
        reapLocked();
        // Shared between the thread and its list entry, so the flag exists for as long as either
        // of them uses it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([work = std::move(work), done]() mutable {
                                 work();
                                 // Set as the last step, so a reaper that sees it waits in join()
                                 // for no more than the thread's exit. `work` must not throw, as
                                 // nothing here catches it.
                                 done->store(true);
                             }),
                             done});
    }

    void joinAll() {
        std::list<Worker> threads;
        {
            std::lock_guard lock(m_mutex);
            // Taking the list out under the lock and joining afterwards keeps the mutex free
            // during a long start. A second call finds an empty list, so the destructor may follow
            // an explicit joinAll().
            threads.swap(m_threads);
        }
        for (auto& w : threads)
            if (w.thread.joinable()) w.thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // The caller must hold m_mutex. Threads still at work are skipped, so this doesn't wait for a
    // running start.
    void reapLocked() {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Worker> m_threads;
};

namespace {

// Checks and decodes the arguments on the calling thread, so bad ones are answered at once with
// kInvalidArguments. The worker holds its own copies of the arguments and the result, and its
// shared pointer keeps the Session alive until the start returns.
void startVpn(const std::shared_ptr<Session>& session, VpnChannel::StartWorkers& workers,
              const tressel::MethodCall& call, const tressel::MethodResult& result) {
    const auto* map = call.arguments.getIf<EncodableMap>();
    if (!map) {
        result.error(contract::reply::kInvalidArguments, contract::reply::kStartArgumentsText);
        return;
    }
    try {
        const contract::StartRequest request = contract::StartRequest::decode(*map);
        StartArgs args;
        args.tunId = request.tunId;
        args.uuid = request.uuid;
        args.host = request.host;
        args.port = request.port;
        args.method = request.method;
        args.global = request.global;
        // A request without a config is passed on as an empty string.
        args.config = request.config.value_or(std::string());
        args.timeoutSeconds = static_cast<int>(request.timeoutSeconds);
        // The start blocks until the core is up; the reply comes from the worker, once.
        workers.run([session, args = std::move(args), result]() {
            try {
                const StartResult r = session->vpnStart(args);
                // Success replies with an int32 0; another code becomes the error's code as
                // decimal text, so 7 is sent as "7".
                if (r.errorCode == contract::start::kOk)
                    result.success(EncodableValue(int32_t{0}));
                else
                    result.error(std::to_string(r.errorCode), r.errorMessage, EncodableValue(r.errorDetails));
            } catch (const std::exception& e) {
                // Caught here because handle's try block is on another thread and can't see it.
                // The details are an empty string, where handle sends false.
                result.error(contract::reply::kStartException, e.what(), EncodableValue(std::string()));
            } catch (...) {
                result.error(contract::reply::kStartException, contract::reply::kUnknownText,
                             EncodableValue(std::string()));
            }
        });
    } catch (const std::exception& e) {
        result.error(contract::reply::kInvalidArguments, e.what());
    }
}

// `owner` is the same session as `session`, passed as a shared pointer for the start, which
// outlasts this call. Exceptions from the other methods are left to handle.
void dispatch(Session& session, const std::shared_ptr<Session>& owner, VpnChannel::StartWorkers& workers,
              const tressel::MethodCall& call, const tressel::MethodResult& result) {
    const std::string& method = call.method;
    if (method == contract::method::kStartVpn) {
        startVpn(owner, workers, call, result);
    } else if (method == contract::method::kStopVpn) {
        session.vpnStop(0);
        result.success(EncodableValue(int32_t{0}));
    } else if (method == contract::method::kCheckVpn) {
        // The numeric state is reduced to a bool: anything but 0 is true.
        result.success(EncodableValue(session.vpnCheck() != 0));
    } else if (method == contract::method::kSwitchNode) {
        const auto* map = call.arguments.getIf<EncodableMap>();
        if (!map) {
            result.error(contract::reply::kSwitchArguments, contract::reply::kSwitchArgumentsText);
            return;
        }
        // An exception from decoding leaves through handle, so it isn't reported as
        // kSwitchArguments.
        const contract::SwitchRequest r = contract::SwitchRequest::decode(*map);
        if (session.vpnSwitchNode(r.server, r.port, r.method, r.password) == 0)
            result.success(EncodableValue(int32_t{0}));
        else
            result.error(contract::reply::kSwitchFailed, contract::reply::kSwitchFailedText);
    } else if (method == contract::method::kForceGC) {
        session.vpnForceGC();
        result.success();
    } else if (method == contract::method::kLogEvent) {
        const auto* map = call.arguments.getIf<EncodableMap>();
        if (!map) {
            result.error(contract::reply::kInvalidArguments, contract::reply::kLogEventArgumentsText);
            return;
        }
        const EncodableValue* name = tressel::findKey(*map, contract::key::kEventName);
        // A missing name and a null one get the same error; the type of the value isn't checked.
        if (!name || name->isNull()) {
            result.error(contract::reply::kInvalidArguments, contract::reply::kEventNameText);
            return;
        }
        result.success(EncodableValue(true));
    } else {
        result.notImplemented();
    }
}

// Replaces both a null and an empty text, so that an error reply has something to show.
std::string orDefault(const char* text, const char* fallback) {
    return text && *text ? std::string(text) : std::string(fallback);
}

}  // namespace

void VpnChannel::handle(Session& session, const std::shared_ptr<Session>& owner, StartWorkers& workers,
                        const tressel::MethodCall& call, const tressel::MethodResult& result) {
    // Nothing may reach the engine: every escape becomes an error reply.
    try {
        dispatch(session, owner, workers, call, result);
    } catch (const VpnException& e) {
        result.error(std::to_string(e.code()), orDefault(e.what(), contract::reply::kUnknownVpnText),
                     EncodableValue(false));
    } catch (const std::exception& e) {
        result.error(contract::reply::kOther, orDefault(e.what(), contract::reply::kUnknownText),
                     EncodableValue(false));
    } catch (...) {
        result.error(contract::reply::kOther, contract::reply::kUnknownContactText, EncodableValue(false));
    }
}

VpnChannel::VpnChannel(tressel::BinaryMessenger* messenger, std::shared_ptr<Session> session)
    : m_channel(std::make_shared<tressel::MethodChannel>(messenger, kName)),
      m_session(std::move(session)),
      m_workers(std::make_shared<StartWorkers>()) {
    // Weak references keep the handler from extending the life of the session or the workers. Each
    // call locks both for its own duration and replies not implemented if either is gone.
    std::weak_ptr<Session> weak = m_session;
    std::weak_ptr<StartWorkers> weakWorkers = m_workers;
    m_channel->setMethodCallHandler([weak, weakWorkers](const tressel::MethodCall& call, tressel::MethodResult result) {
        auto session = weak.lock();
        auto workers = weakWorkers.lock();
        if (!session || !workers) {
            result.notImplemented();
            return;
        }
        handle(*session, session, *workers, call, result);
    });
}

VpnChannel::~VpnChannel() {
    // Removing the handler first stops new starts from coming in, so joinAll() then waits for the
    // last ones. It doesn't cancel them: destruction lasts as long as a running vpnStart does.
    m_channel->setMethodCallHandler({});
    m_workers->joinAll();
}

// The hook holds the channel weakly, so it may be kept longer than this object; once the channel
// is gone, calling it does nothing.
ErrorHook VpnChannel::errorSender() const {
    std::weak_ptr<tressel::MethodChannel> weak = m_channel;
    return [weak](const std::string& level, const std::string& body) {
        // Posted to the messenger's thread by the messenger itself; no reply is awaited.
        if (auto channel = weak.lock())
            channel->invokeMethod(
                contract::method::kOnNativeError,
                EncodableValue(EncodableMap{{EncodableValue(contract::key::kLevel), EncodableValue(level)},
                                            {EncodableValue(contract::key::kMessage), EncodableValue(body)}}));
    };
}

}  // namespace velunar::host
