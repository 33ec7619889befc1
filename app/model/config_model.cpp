/*
 * Converts both config records to and from JSON by walking tables that pair a key name with a
 * pointer to the member it fills. Reading and writing loop over the same table, so a key cannot be
 * read under one name and written under another. The two records differ in how they treat a gap:
 * ConfigModel keeps it as an unset optional and writes null, while DisplayConfigModel flattens it
 * to empty text or 0 and writes that value back.
 */
#include "app/model/config_model.h"

namespace {

struct ConfigKey {
    const char* name;
    std::optional<QString> ConfigModel::*field;
};

// A field added to the struct must also get a row here; without one it stays unset after fromJson
// and is left out of toJson, with no error from either.
const ConfigKey kConfigKeys[] = {
    {"windowsMinVersion", &ConfigModel::windowsMinVersion},
    {"windowsLatestVersion", &ConfigModel::windowsLatestVersion},
    {"windowsLatestLink", &ConfigModel::windowsLatestLink},
    {"currencyRate", &ConfigModel::currencyRate},
    {"macosMinVersion", &ConfigModel::macosMinVersion},
    {"macosLatestVersion", &ConfigModel::macosLatestVersion},
    {"macosLatestLink", &ConfigModel::macosLatestLink},
    {"androidMinVersion", &ConfigModel::androidMinVersion},
    {"androidLatestVersion", &ConfigModel::androidLatestVersion},
    {"androidLatestLink", &ConfigModel::androidLatestLink},
    {"iosMinVersion", &ConfigModel::iosMinVersion},
    {"iosLatestVersion", &ConfigModel::iosLatestVersion},
    {"iosLatestLink", &ConfigModel::iosLatestLink},
    {"googleMinVersion", &ConfigModel::googleMinVersion},
    {"googleLatestVersion", &ConfigModel::googleLatestVersion},
    {"googleLatestLink", &ConfigModel::googleLatestLink},
};

struct DisplayText {
    const char* name;
    QString DisplayConfigModel::*field;
};

const DisplayText kDisplayTexts[] = {
    {"signUpReferRate", &DisplayConfigModel::signUpReferRate},
    {"jointTransactionEnable", &DisplayConfigModel::jointTransactionEnable},
    {"basicStandardPeriodRatio", &DisplayConfigModel::basicStandardPeriodRatio},
    {"refereeRewardTime", &DisplayConfigModel::refereeRewardTime},
    {"adsRewardPeriod", &DisplayConfigModel::adsRewardPeriod},
    {"announcementTitle", &DisplayConfigModel::announcementTitle},
    {"announcementId", &DisplayConfigModel::announcementId},
    {"officialWebsiteRedirectUrl", &DisplayConfigModel::officialWebsiteRedirectUrl},
    {"channelRegDomain", &DisplayConfigModel::channelRegDomain},
};

// Numbers need their own table because a pointer to a double member has a different type from a
// pointer to a QString member.
struct DisplayNumber {
    const char* name;
    double DisplayConfigModel::*field;
};

const DisplayNumber kDisplayNumbers[] = {
    {"unionpayEnable", &DisplayConfigModel::unionpayEnable},
    {"alipayEnable", &DisplayConfigModel::alipayEnable},
    {"wechatpayEnable", &DisplayConfigModel::wechatpayEnable},
};

// A missing key, null and a value of another type all end as nullopt: 7.2 under "currencyRate"
// reads as unset, while "7.2" is kept as text.
std::optional<QString> text(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

ConfigModel ConfigModel::fromJson(const Json& json) {
    ConfigModel model;
    if (!json.is_object()) {
        return model;
    }
    // One mistyped value costs only its own field; the loop carries on with the remaining keys.
    for (const auto& [name, field] : kConfigKeys) {
        model.*field = text(json, name);
    }
    return model;
}

Json ConfigModel::toJson() const {
    Json out = Json::object();
    for (const auto& [name, field] : kConfigKeys) {
        // The optional is tested for presence, not content, so a field holding "" is written as ""
        // and only an unset one becomes null.
        out[name] = (this->*field) ? Json((this->*field)->toStdString()) : Json();
    }
    return out;
}

DisplayConfigModel DisplayConfigModel::fromJson(const Json& json) {
    DisplayConfigModel model;
    if (!json.is_object()) {
        return model;
    }
    for (const auto& [name, field] : kDisplayTexts) {
        model.*field = text(json, name).value_or(QString());
    }
    for (const auto& [name, field] : kDisplayNumbers) {
        auto it = json.find(name);
        // Type is checked before the read, so true or "1" gives 0.0 rather than 1; an integer 1 is
        // accepted and widened to 1.0.
        model.*field = it != json.end() && it->is_number() ? it->get<double>() : 0.0;
    }
    return model;
}

Json DisplayConfigModel::toJson() const {
    Json out = Json::object();
    for (const auto& [name, field] : kDisplayTexts) {
        out[name] = (this->*field).toStdString();
    }
    for (const auto& [name, field] : kDisplayNumbers) {
        out[name] = this->*field;
    }
    return out;
}
