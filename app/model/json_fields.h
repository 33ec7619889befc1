#pragma once
// Reading and writing the optional fields of the service's records: a field of the wrong kind
// reads as absent, an absent one writes as null.

#include "app/model/json_number.h"

#include <QString>

#include <optional>

namespace json_fields {

inline std::optional<QString> text(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

inline std::optional<JsonNumber> number(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() ? std::nullopt : JsonNumber::from(*it);
}

inline Json out(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }

inline Json out(const std::optional<JsonNumber>& v) { return v ? v->toJson() : Json(); }

}  // namespace json_fields
