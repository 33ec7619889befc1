/*
 * Carries byte messages between two joined ends in one process. send() queues deliver() on the
 * sending end, which finds the channel in the peer's handler table and runs that handler; the
 * handler's answer returns as a second queued call to the sender's callback. Copies of a
 * BinaryReply share one State, so one answer counts however many copies exist.
 */
#include "engine/messenger.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace tressel {

struct BinaryReply::State {
    std::atomic<bool> sent{false};
    ReplyCallback callback;
    // The end that sent the message; its thread runs the callback.
    QPointer<BinaryMessenger> origin;
};

void BinaryReply::send(ByteList reply) const {
    // exchange() hands back the old flag, so of two competing sends one sees false and goes on,
    // and the other is dropped.
    if (!m_state || m_state->sent.exchange(true)) return;
    auto state = m_state;
    auto* app = QCoreApplication::instance();
    if (!app || !state->callback) return;
    QMetaObject::invokeMethod(
        app,
        [state, reply = std::move(reply)]() mutable {
            if (state->origin) state->callback(std::move(reply));
        },
        Qt::QueuedConnection);
}

bool BinaryReply::alreadySent() const {
    return m_state && m_state->sent.load();
}

std::pair<std::unique_ptr<BinaryMessenger>, std::unique_ptr<BinaryMessenger>> BinaryMessenger::createPair() {
    std::unique_ptr<BinaryMessenger> a(new BinaryMessenger);
    std::unique_ptr<BinaryMessenger> b(new BinaryMessenger);
    // Neither end owns the other; the caller owns both.
    a->m_peer = b.get();
    b->m_peer = a.get();
    return {std::move(a), std::move(b)};
}

BinaryMessenger::~BinaryMessenger() = default;

// One handler per channel: a new one replaces the old, an empty one removes it.
void BinaryMessenger::setMessageHandler(const std::string& channel, MessageHandler handler) {
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

bool BinaryMessenger::hasMessageHandler(const std::string& channel) const {
    return m_handlers.count(channel) != 0;
}

void BinaryMessenger::send(const std::string& channel, ByteList message, ReplyCallback onReply) {
    QPointer<BinaryMessenger> self(this);
    // Always queued: the handler never runs inside the sender's own call stack.
    QMetaObject::invokeMethod(
        this,
        [self, channel, message = std::move(message), onReply = std::move(onReply)]() mutable {
            if (self) self->deliver(channel, std::move(message), std::move(onReply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const std::string& channel, ByteList message, ReplyCallback onReply) {
    BinaryReply reply;
    reply.m_state = std::make_shared<BinaryReply::State>();
    reply.m_state->callback = std::move(onReply);
    reply.m_state->origin = this;
    if (!m_peer) return;
    const auto it = m_peer->m_handlers.find(channel);
    if (it == m_peer->m_handlers.end()) {
        // An empty reply ends the sender's wait; the method codec reads it as not implemented.
        reply.send({});
        return;
    }
    // Copy: the handler may replace itself while running.
    const MessageHandler handler = it->second;
    handler(message, reply);
}

}  // namespace tressel
