#include "app/pages/recommend/affiliate_model.h"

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

AffiliateModel AffiliateModel::fromJson(const Json& json) {
    AffiliateModel m;
    if (!json.is_object()) return m;
    m.award = number(json, "award");
    m.id = number(json, "id");
    m.logTime = number(json, "logTime");
    m.referBy = text(json, "referBy");
    m.referPeriod = text(json, "referPeriod");
    m.referRate = number(json, "referRate");
    m.remark = text(json, "remark");
    m.shopName = text(json, "shopName");
    m.shopid = text(json, "shopid");
    m.userid = number(json, "userid");
    return m;
}

Json AffiliateModel::toJson() const {
    Json j = Json::object();
    j["award"] = out(award);
    j["id"] = out(id);
    j["logTime"] = out(logTime);
    j["referBy"] = out(referBy);
    j["referPeriod"] = out(referPeriod);
    j["referRate"] = out(referRate);
    j["remark"] = out(remark);
    j["shopName"] = out(shopName);
    j["shopid"] = out(shopid);
    j["userid"] = out(userid);
    return j;
}
