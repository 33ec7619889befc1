#pragma once
// Backend-steered client settings: version thresholds, download links, the currency rate.
// Every field is optional text; a value that is not text counts as absent.

#include "common_utils/network/json.h"

#include <QString>

#include <optional>

struct ConfigModel {
    std::optional<QString> windowsMinVersion;
    std::optional<QString> windowsLatestVersion;
    std::optional<QString> windowsLatestLink;
    std::optional<QString> currencyRate;
    std::optional<QString> macosMinVersion;
    std::optional<QString> macosLatestVersion;
    std::optional<QString> macosLatestLink;
    std::optional<QString> androidMinVersion;
    std::optional<QString> androidLatestVersion;
    std::optional<QString> androidLatestLink;
    std::optional<QString> iosMinVersion;
    std::optional<QString> iosLatestVersion;
    std::optional<QString> iosLatestLink;
    std::optional<QString> googleMinVersion;
    std::optional<QString> googleLatestVersion;
    std::optional<QString> googleLatestLink;

    static ConfigModel fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const ConfigModel&) const = default;
};

// Switches and texts for screens. Text fields read "" and number fields 0 when absent, null
// or of another type.
struct DisplayConfigModel {
    QString signUpReferRate;
    QString jointTransactionEnable;
    QString basicStandardPeriodRatio;
    QString refereeRewardTime;
    QString adsRewardPeriod;
    QString announcementTitle;
    QString announcementId;
    QString officialWebsiteRedirectUrl;
    QString channelRegDomain;
    double unionpayEnable = 0;
    double alipayEnable = 0;
    double wechatpayEnable = 0;

    static DisplayConfigModel fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const DisplayConfigModel&) const = default;
};
