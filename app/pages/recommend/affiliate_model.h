#pragma once
// One rewarded invitation. Every field is optional; a field of another JSON type counts as
// absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>

#include <optional>

struct AffiliateModel {
    std::optional<JsonNumber> award;  // seconds of membership
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> logTime;
    std::optional<QString> referBy;
    std::optional<QString> referPeriod;
    std::optional<JsonNumber> referRate;
    std::optional<QString> remark;
    std::optional<QString> shopName;
    std::optional<QString> shopid;
    std::optional<JsonNumber> userid;

    static AffiliateModel fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const AffiliateModel&) const = default;
};
