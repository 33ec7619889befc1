#pragma once
// One announcement as the service delivers it. Every field is optional; a field of another
// JSON type counts as absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>
#include <QVariant>

#include <optional>

struct Message {
    std::optional<JsonNumber> id;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> newContent;  // HTML body
    std::optional<JsonNumber> logTime;  // ms since the epoch
    std::optional<JsonNumber> readStatus;

    static Message fromJson(const Json& json);
    Json toJson() const;

    // Only readStatus 2 means read.
    bool unread() const;
    // The identifier as "/messageDetail" takes it: decimal text, empty without one.
    QString idText() const;
    // {"messageId": idText()}.
    QVariantMap detailArguments() const;

    bool operator==(const Message&) const = default;
};
