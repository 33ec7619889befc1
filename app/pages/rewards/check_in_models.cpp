/*
 * Converts the two kinds of check-in reward between JSON and structs whose fields are all
 * optional. Reading never rejects a record: what can't be used is left absent, and the display
 * code picks the fallback. Both directions must use the same keys, or a value written by one would
 * be lost by the other.
 */
#include "app/pages/rewards/check_in_models.h"

#include "app/model/json_fields.h"

using namespace json_fields;

CheckInRewardModel CheckInRewardModel::fromJson(const Json& json) {
    CheckInRewardModel m;
    // A value that isn't an object gives a record with every field absent, not an error.
    if (!json.is_object()) return m;
    m.id = number(json, "id");
    m.userId = number(json, "userId");
    m.rewardPeriod = number(json, "rewardPeriod");
    m.checkinTime = number(json, "checkinTime");
    m.remark = text(json, "remark");
    return m;
}

Json CheckInRewardModel::toJson() const {
    Json j = Json::object();
    j["id"] = out(id);
    j["userId"] = out(userId);
    j["rewardPeriod"] = out(rewardPeriod);
    j["checkinTime"] = out(checkinTime);
    j["remark"] = out(remark);
    return j;
}

CdKeyRewardModel CdKeyRewardModel::fromJson(const Json& json) {
    CdKeyRewardModel m;
    if (!json.is_object()) return m;
    m.id = number(json, "id");
    m.code = text(json, "code");
    m.period = number(json, "period");
    // A missing status stays absent and is not taken as 0, so unused() is false for it.
    m.status = number(json, "status");
    // This key is spelled with an underscore, unlike "userId"; toJson() has to match.
    m.logTime = number(json, "log_time");
    m.userId = number(json, "userId");
    return m;
}

Json CdKeyRewardModel::toJson() const {
    Json j = Json::object();
    j["id"] = out(id);
    j["code"] = out(code);
    j["period"] = out(period);
    j["status"] = out(status);
    j["log_time"] = out(logTime);
    j["userId"] = out(userId);
    return j;
}
