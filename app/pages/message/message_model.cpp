#include "app/pages/message/message_model.h"

namespace {
std::optional<QString> text(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
std::optional<JsonNumber> number(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() ? std::nullopt : JsonNumber::from(*it);
}
Json out(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json();
}
Json out(const std::optional<JsonNumber>& v) {
    return v ? v->toJson() : Json();
}
}  // namespace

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
    return !readStatus || readStatus->toDouble() != 2.0;
}

QString Message::idText() const {
    return id ? QString::number(id->toInt()) : QString();
}

QVariantMap Message::detailArguments() const {
    return {{QStringLiteral("messageId"), idText()}};
}
