#pragma once
// In-process binary messenger with two ends: what one end sends reaches the handler that
// the other end installed for the same channel. Handlers always run on the thread that
// owns the messenger (the UI thread); sends and replies may come from any thread and are
// posted there. Delivery is always queued, so a handler never runs inside the sender.

#include "engine/encodable_value.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tressel {

using ReplyCallback = std::function<void(ByteList reply)>;

// Handle to the pending reply of one message. Copies share one state; only the first
// send() counts. Dropping every copy without sending means the sender never hears back.
class BinaryReply final {
public:
    BinaryReply() = default;
    void send(ByteList reply) const;
    bool alreadySent() const;

private:
    friend class BinaryMessenger;
    struct State;
    std::shared_ptr<State> m_state;
};

using MessageHandler = std::function<void(const ByteList& message, BinaryReply reply)>;

class BinaryMessenger final : public QObject {
    Q_OBJECT
public:
    // Two connected ends; the caller owns both.
    static std::pair<std::unique_ptr<BinaryMessenger>, std::unique_ptr<BinaryMessenger>> createPair();

    ~BinaryMessenger() override;

    // An empty handler removes the channel's handler.
    void setMessageHandler(const std::string& channel, MessageHandler handler);
    bool hasMessageHandler(const std::string& channel) const;

    // Thread-safe. A channel without a handler on the other end answers with empty bytes.
    void send(const std::string& channel, ByteList message, ReplyCallback onReply = {});

private:
    BinaryMessenger() = default;
    void deliver(const std::string& channel, ByteList message, ReplyCallback onReply);

    QPointer<BinaryMessenger> m_peer;
    std::map<std::string, MessageHandler> m_handlers;
};

}  // namespace tressel
