#pragma once
// What the check-in screen lists: time rewards and the redeem codes draws dropped. Every
// field is optional; a field of another JSON type counts as absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>

#include <optional>

struct CheckInRewardModel {
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> userId;
    std::optional<JsonNumber> rewardPeriod;  // minutes of membership
    std::optional<JsonNumber> checkinTime;   // ms since the epoch, maybe fractional
    std::optional<QString> remark;

    static CheckInRewardModel fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const CheckInRewardModel&) const = default;
};

struct CdKeyRewardModel {
    std::optional<JsonNumber> id;
    std::optional<QString> code;
    std::optional<JsonNumber> period;  // hours of membership
    std::optional<JsonNumber> status;  // 0 unused, anything else used
    std::optional<JsonNumber> logTime;  // "log_time", ms since the epoch
    std::optional<JsonNumber> userId;

    static CdKeyRewardModel fromJson(const Json& json);
    Json toJson() const;
    bool unused() const { return status && status->toDouble() == 0.0; }
    bool operator==(const CdKeyRewardModel&) const = default;
};
