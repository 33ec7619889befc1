#pragma once
// The message list's rules, shared by the shell's "Notifications" tab and "/message" (each
// has a controller of its own). Widget-free.

#include "app/pages/message/message_model.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>

#include <optional>
#include <vector>

class MessageController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateList = QStringLiteral("updateList");

    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateList}; }
    // A language change rebuilds the list and fetches it again.
    void onPageInit() override;
    // Each time the page shows: rebuild, then fetch (a message read meanwhile loses its dot).
    void onPageStart() override;

    // Replaces the list on success, keeps it on failure (silently); notifies either way.
    QCoro::Task<void> fetchMessage();
    void reloadData() { notifySingleListener(kUpdateList); }

    // Absent until the first successful fetch.
    const std::optional<std::vector<Message>>& messages() const { return m_messages; }
    // Fetches finished so far (tests and views wait on it).
    int loads() const { return m_loads; }

private:
    std::optional<std::vector<Message>> m_messages;
    int m_loads = 0;
};

// "/messageDetail": marks the announcement read without waiting and loads it.
class MessageDetailController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateMessageDetail = QStringLiteral("updateMessageDetail");

    explicit MessageDetailController(QString messageId, QObject* parent = nullptr)
        : BaseController(parent), m_messageId(std::move(messageId)) {}
    // The identifier from the route's {"messageId": text}; a number is not taken.
    static QString messageIdFrom(const QVariant& arguments);

    QStringList shouldNotifyIds() const override { return {kUpdateMessageDetail}; }
    void onPageInit() override;

    QCoro::Task<void> fetchMessageDetail();

    const QString& messageId() const { return m_messageId; }
    // Absent until loaded; stays absent when the load fails.
    const std::optional<Message>& message() const { return m_message; }
    int loads() const { return m_loads; }

private:
    QString m_messageId;
    std::optional<Message> m_message;
    int m_loads = 0;
};
