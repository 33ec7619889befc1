#pragma once
// The signed-in account as the backend describes it. Every field is optional; a field of
// another JSON type than its own counts as absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>

#include <optional>

enum class VipTagType { standard, lite, trial };

struct UserInfo {
    std::optional<JsonNumber> isAppleSubscription;
    std::optional<JsonNumber> isGoogleSubscription;
    std::optional<QString> bdvid;
    std::optional<JsonNumber> connector;
    std::optional<QString> country;
    std::optional<QString> countrycode;
    std::optional<JsonNumber> d;
    std::optional<QString> email;
    std::optional<JsonNumber> enable;
    std::optional<JsonNumber> expireTime;  // milliseconds since the epoch
    std::optional<QString> gid;
    std::optional<JsonNumber> hourlyUsage;
    std::optional<JsonNumber> id;
    std::optional<QString> inviteCode;
    std::optional<bool> isKickedOut;
    std::optional<QString> lastCheckinTime;
    std::optional<QString> nodeGroup;  // "1" standard, "2" lite, "100" trial
    std::optional<QString> originalTransactionId;
    std::optional<QString> passwd;
    std::optional<QString> phonenumber;
    std::optional<QString> privateKey;
    std::optional<JsonNumber> referBy;
    std::optional<QString> referRate;
    std::optional<JsonNumber> regDate;
    std::optional<QString> regIp;
    std::optional<QString> remark;
    std::optional<QString> type;
    std::optional<JsonNumber> u;
    std::optional<QString> username;
    std::optional<QString> uuid;  // login identifier handed to the core
    std::optional<JsonNumber> yearlyPaidUser;
    std::optional<JsonNumber> benefitsExpireTime;  // milliseconds since the epoch
    std::optional<JsonNumber> adEligibility;
    std::optional<JsonNumber> hasUnreadAnnouncement;
    std::optional<QString> remainingCheckinCount;
    std::optional<JsonNumber> checkinPoint;
    std::optional<JsonNumber> cumulativeCheckinCount;
    std::optional<JsonNumber> cumulativeCheckinReward;

    // A non-object gives an empty record.
    static UserInfo fromJson(const Json& json);
    // Every key in record order, empty fields as null.
    Json toJson() const;

    bool hasMobile() const { return phonenumber && !phonenumber->isEmpty(); }
    bool hasEmail() const { return email && !email->isEmpty(); }
    bool hasAccount() const { return username && !username->isEmpty(); }

    bool operator==(const UserInfo&) const = default;
};
