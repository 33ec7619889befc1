/*
 * Converts one invitation record between JSON and a struct of optional fields, using the same ten
 * keys in both directions.
 */
#include "app/pages/recommend/affiliate_model.h"

#include "app/model/json_fields.h"

using namespace json_fields;

AffiliateModel AffiliateModel::fromJson(const Json& json) {
    AffiliateModel m;
    // Anything but an object, null included, gives a model with all fields empty rather than an
    // error.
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
    // Each key is assigned even when its field is empty; out() decides what is written then.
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
