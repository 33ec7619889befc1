/*
 * Puts method calls on top of a messenger channel: calls are encoded to bytes, answers decoded
 * into MethodReply. A handler answers through MethodResult, whose methods all end in one
 * BinaryReply send. invoke() wraps the callback form in a coroutine with a time limit, using a
 * small QObject whose signal wakes it.
 */
#include "engine/method_channel.h"

#include <QCoro/QCoroSignal>

namespace tressel {

void MethodResult::success(const EncodableValue& value) const {
    m_reply.send(StandardMethodCodec::encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) const {
    m_reply.send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented() const {
    m_reply.send({});
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!m_messenger) return;
    // An empty handler must unregister here; once wrapped in the lambda below it would count as
    // set and throw when called.
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    m_messenger->setMessageHandler(m_name, [handler = std::move(handler)](const ByteList& message, BinaryReply reply) {
        MethodResult result(std::move(reply));
        auto call = StandardMethodCodec::decodeMethodCall(message);
        // A call that does not decode gets the same empty reply as an unknown method.
        if (!call) {
            result.notImplemented();
            return;
        }
        handler(*call, result);
    });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(MethodReply)> onReply) {
    if (!m_messenger) return;
    ReplyCallback cb;
    if (onReply) {
        cb = [onReply = std::move(onReply)](ByteList bytes) { onReply(StandardMethodCodec::decodeEnvelope(bytes)); };
    }
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(cb));
}

namespace {
// Lives only while one invoke() awaits; a reply after the limit finds it gone.
class ReplyWaiter final : public QObject {
    Q_OBJECT
public:
    MethodReply reply;
    bool done = false;
Q_SIGNALS:
    void replied();
};
}  // namespace

QCoro::Task<MethodReply> MethodChannel::invoke(std::string method, EncodableValue arguments,
                                               std::chrono::milliseconds timeout) {
    if (!m_messenger) co_return MethodReply{};
    auto waiter = std::make_unique<ReplyWaiter>();
    QPointer<ReplyWaiter> target(waiter.get());
    invokeMethod(method, arguments, [target](MethodReply r) {
        if (!target) return;
        target->reply = std::move(r);
        target->done = true;
        Q_EMIT target->replied();
    });
    // Both the message and its reply are queued, so on one thread replied() cannot fire before
    // this wait starts.
    co_await qCoro(waiter.get(), &ReplyWaiter::replied, timeout);
    // The default reply has kind NoReply, which is how a timeout is reported.
    if (!waiter->done) co_return MethodReply{};
    co_return std::move(waiter->reply);
}

}  // namespace tressel

#include "method_channel.moc"
