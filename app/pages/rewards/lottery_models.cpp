/*
 * Converts the lottery's JSON to structs of optionals and back. Each reader starts from an empty
 * struct and returns it unchanged when the input is not an object, so a wrong payload yields
 * absent fields, not an error. Each writer sets every key of its struct, present or not.
 */
#include "app/pages/rewards/lottery_models.h"

#include "app/model/json_fields.h"

using namespace json_fields;

namespace {
// Only a real JSON boolean counts: a missing key, null or the number 1 gives nullopt, while false
// gives an optional that holds false.
std::optional<bool> flag(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}
// An absent flag becomes JSON null, which flag() reads back as absent, so the difference between
// false and unknown survives a round trip.
Json out(const std::optional<bool>& v) {
    return v ? Json(*v) : Json();
}
}  // namespace

LotteryInfo LotteryInfo::fromJson(const Json& json) {
    LotteryInfo m;
    if (!json.is_object()) return m;
    m.award = number(json, "award");
    m.drawingTime = number(json, "drawingTime");
    m.id = number(json, "id");
    m.logTime = number(json, "logTime");
    m.remark = text(json, "remark");
    m.status = number(json, "status");
    m.userid = number(json, "userid");
    return m;
}

Json LotteryInfo::toJson() const {
    Json j = Json::object();
    j["award"] = out(award);
    j["drawingTime"] = out(drawingTime);
    j["id"] = out(id);
    j["logTime"] = out(logTime);
    j["remark"] = out(remark);
    j["status"] = out(status);
    j["userid"] = out(userid);
    return j;
}

MyLottery MyLottery::fromJson(const Json& json) {
    MyLottery m;
    if (!json.is_object()) return m;
    m.drawingTime = number(json, "drawingTime");
    m.amount = number(json, "amount");
    m.winner = number(json, "winner");
    m.award = number(json, "award");
    m.id = number(json, "id");
    m.userid = number(json, "userid");
    m.lotteryId = number(json, "lotteryId");
    m.logTime = number(json, "logTime");
    m.status = flag(json, "status");
    return m;
}

Json MyLottery::toJson() const {
    Json j = Json::object();
    j["drawingTime"] = out(drawingTime);
    j["amount"] = out(amount);
    j["winner"] = out(winner);
    j["award"] = out(award);
    j["id"] = out(id);
    j["userid"] = out(userid);
    j["lotteryId"] = out(lotteryId);
    j["logTime"] = out(logTime);
    j["status"] = out(status);
    return j;
}
