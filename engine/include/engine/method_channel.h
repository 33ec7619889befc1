#pragma once
// Method calls over a messenger with the standard method codec.

#include "engine/messenger.h"
#include "engine/standard_codec.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tressel {

// The pending result of an incoming call. Copyable; thread-safe; the first answer wins and
// is posted to the UI thread. Never answering leaves the caller waiting (its own limit).
class MethodResult final {
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}
    void success(const EncodableValue& value = EncodableValue()) const;
    void error(const std::string& code, const std::string& message,
               const EncodableValue& details = EncodableValue()) const;
    void notImplemented() const;
    bool alreadyAnswered() const { return m_reply.alreadySent(); }

private:
    BinaryReply m_reply;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

class MethodChannel final {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name);

    const std::string& name() const { return m_name; }

    // Handlers run on the UI thread; an undecodable call is answered "not implemented".
    void setMethodCallHandler(MethodCallHandler handler);

    // Fire and forget when onReply is empty. Thread-safe.
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      std::function<void(MethodReply)> onReply = {});

    // Awaits the reply; after `timeout` without one the result is Kind::NoReply.
    // Safe to await even if the channel object goes away meanwhile.
    QCoro::Task<MethodReply> invoke(std::string method, EncodableValue arguments, std::chrono::milliseconds timeout);

private:
    QPointer<BinaryMessenger> m_messenger;
    std::string m_name;
};

}  // namespace tressel
