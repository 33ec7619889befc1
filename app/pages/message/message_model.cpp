/*
 * Converts an announcement between JSON and Message, and derives its read state and the route
 * arguments for its detail page. Input that is no JSON object gives a Message with every field
 * absent.
 */
#include "app/pages/message/message_model.h"

#include "app/model/json_fields.h"

using namespace json_fields;

Message Message::fromJson(const Json& json) {
    Message m;
    if (!json.is_object()) return m;
    m.id = number(json, "id");
    m.title = text(json, "title");
    m.subtitle = text(json, "subtitle");
    m.newContent = text(json, "newContent");
    m.logTime = number(json, "logTime");
    m.readStatus = number(json, "readStatus");
    return m;
}

Json Message::toJson() const {
    Json j = Json::object();
    j["id"] = out(id);
    j["title"] = out(title);
    j["subtitle"] = out(subtitle);
    j["newContent"] = out(newContent);
    j["logTime"] = out(logTime);
    j["readStatus"] = out(readStatus);
    return j;
}

bool Message::unread() const {
    // An absent status counts as unread, as does 0 or 1.
    return !readStatus || readStatus->toDouble() != 2.0;
}

QString Message::idText() const {
    return id ? QString::number(id->toInt()) : QString();
}

QVariantMap Message::detailArguments() const {
    return {{QStringLiteral("messageId"), idText()}};
}
