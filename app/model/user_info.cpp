/*
 * Reads and writes the account record through a single table whose rows hold a key and a typed
 * member pointer. The pointer's type, not the JSON value, decides how a key is handled: std::visit
 * picks the number, text or flag branch, and each branch accepts only its own JSON kind. Writing
 * goes through the same rows, so a field survives a round trip with its kind intact, and an unset
 * one comes out as null and reads back as unset.
 */
#include "app/model/user_info.h"

#include <variant>

namespace {

using NumberField = std::optional<JsonNumber> UserInfo::*;
using TextField = std::optional<QString> UserInfo::*;
using FlagField = std::optional<bool> UserInfo::*;

// The variant lets fields of three types share one ordered table; the matching alternative is
// chosen from the member's declared type, so a row cannot disagree with the struct.
struct Key {
    const char* name;
    std::variant<NumberField, TextField, FlagField> field;
};

// Keys in the order the record reads and writes them.
const Key kKeys[] = {
    {"isAppleSubscription", &UserInfo::isAppleSubscription},
    {"isGoogleSubscription", &UserInfo::isGoogleSubscription},
    {"bdvid", &UserInfo::bdvid},
    {"connector", &UserInfo::connector},
    {"country", &UserInfo::country},
    {"countrycode", &UserInfo::countrycode},
    {"d", &UserInfo::d},
    {"email", &UserInfo::email},
    {"enable", &UserInfo::enable},
    {"expireTime", &UserInfo::expireTime},
    {"gid", &UserInfo::gid},
    {"hourlyUsage", &UserInfo::hourlyUsage},
    {"id", &UserInfo::id},
    {"inviteCode", &UserInfo::inviteCode},
    {"isKickedOut", &UserInfo::isKickedOut},
    {"lastCheckinTime", &UserInfo::lastCheckinTime},
    {"nodeGroup", &UserInfo::nodeGroup},
    {"originalTransactionId", &UserInfo::originalTransactionId},
    {"passwd", &UserInfo::passwd},
    {"phonenumber", &UserInfo::phonenumber},
    {"privateKey", &UserInfo::privateKey},
    {"referBy", &UserInfo::referBy},
    {"referRate", &UserInfo::referRate},
    {"regDate", &UserInfo::regDate},
    {"regIp", &UserInfo::regIp},
    {"remark", &UserInfo::remark},
    {"type", &UserInfo::type},
    {"u", &UserInfo::u},
    {"username", &UserInfo::username},
    {"uuid", &UserInfo::uuid},
    {"yearlyPaidUser", &UserInfo::yearlyPaidUser},
    {"benefitsExpireTime", &UserInfo::benefitsExpireTime},
    {"adEligibility", &UserInfo::adEligibility},
    {"hasUnreadAnnouncement", &UserInfo::hasUnreadAnnouncement},
    {"remainingCheckinCount", &UserInfo::remainingCheckinCount},
    {"checkinPoint", &UserInfo::checkinPoint},
    {"cumulativeCheckinCount", &UserInfo::cumulativeCheckinCount},
    {"cumulativeCheckinReward", &UserInfo::cumulativeCheckinReward},
};

// Merges several lambdas into one callable with an overload for each. std::visit needs every
// alternative of the variant covered, so a fourth field type will not compile until both visits
// below handle it.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets Overload{...} deduce its bases from the lambdas, whose types cannot be written out.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

UserInfo UserInfo::fromJson(const Json& json) {
    UserInfo info;
    if (!json.is_object()) {
        return info;
    }
    for (const auto& key : kKeys) {
        auto it = json.find(key.name);
        // An absent key leaves the field at its initial unset state, the same result as a null
        // value.
        if (it == json.end()) {
            continue;
        }
        const Json& v = *it;
        std::visit(Overload{
                       [&](NumberField f) { info.*f = JsonNumber::from(v); },
                       [&](TextField f) {
                           // No conversion between kinds: a numeric "gid" stays unset rather than
                           // becoming text.
                           if (v.is_string()) {
                               info.*f = QString::fromStdString(v.get<std::string>());
                           }
                       },
                       [&](FlagField f) {
                           // Only true and false count; a 1 under "isKickedOut" leaves the flag
                           // unset.
                           if (v.is_boolean()) {
                               info.*f = v.get<bool>();
                           }
                       },
                   },
                   key.field);
    }
    return info;
}

Json UserInfo::toJson() const {
    Json out = Json::object();
    for (const auto& key : kKeys) {
        // Each branch tests whether the optional holds a value, not the value itself, so a flag
        // set to false is written as false and not as null.
        std::visit(Overload{
                       [&](NumberField f) { out[key.name] = (this->*f) ? (this->*f)->toJson() : Json(); },
                       [&](TextField f) { out[key.name] = (this->*f) ? Json((this->*f)->toStdString()) : Json(); },
                       [&](FlagField f) { out[key.name] = (this->*f) ? Json(*(this->*f)) : Json(); },
                   },
                   key.field);
    }
    return out;
}
