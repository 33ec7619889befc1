/*
 * Loads the announcement list and single announcements, and tells the views through notifications.
 * Both fetches are coroutines that may outlive their controller, so each holds a QPointer to
 * itself and checks it after the wait before touching a member.
 */
#include "app/pages/message/message_controller.h"

#include "common_utils/network/request_manager.h"

#include <QPointer>

void MessageController::onPageInit() {
    BaseController::onPageInit();
    observeEvent<LanguageEvent>([this](const LanguageEvent&) {
        reloadData();
        fetchMessage();
    });
}

void MessageController::onPageStart() {
    reloadData();
    fetchMessage();
}

QCoro::Task<void> MessageController::fetchMessage() {
    QPointer<MessageController> self(this);
    const ResResult result = co_await RequestManager::getAnnouncement();
    if (!self) co_return;
    if (result.isSuccess()) {
        std::vector<Message> list;
        const Json data = result.payload();
        // A successful answer that is not an array still replaces the list, with an empty one.
        if (data.is_array()) {
            for (const Json& item : data) list.push_back(Message::fromJson(item));
        }
        m_messages = std::move(list);
    }
    ++m_loads;
    notifySingleListener(kUpdateList);
}

QString MessageDetailController::messageIdFrom(const QVariant& arguments) {
    const QVariant id = arguments.toMap().value(QStringLiteral("messageId"));
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

void MessageDetailController::onPageInit() {
    BaseController::onPageInit();
    fetchMessageDetail();
}

QCoro::Task<void> MessageDetailController::fetchMessageDetail() {
    QPointer<MessageDetailController> self(this);
    // Fire and forget: the answer is not needed and a failed mark is not retried.
    RequestManager::readAnnouncement(m_messageId);
    const ResResult result = co_await RequestManager::announcementDetail(m_messageId);
    if (!self) co_return;
    ++m_loads;
    // The object check matters because Message::fromJson() turns anything else into an empty
    // Message, which would pass for a loaded one. No notification goes out here, so the view stays
    // blank.
    if (!result.isSuccess() || !result.payload().is_object()) co_return;
    m_message = Message::fromJson(result.payload());
    notifySingleListener(kUpdateMessageDetail);
}
