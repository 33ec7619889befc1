#pragma once
// One device bound to the account, as the device list delivers it. Every field is optional;
// a field of another JSON type counts as absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>

#include <optional>

struct DeviceModel {
    std::optional<QString> deviceName;
    std::optional<JsonNumber> deviceOs;  // 0 iOS, 1 Android, 2 MacOS; others have no name
    std::optional<JsonNumber> devicePlatform;
    std::optional<QString> deviceUniqueId;
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> lastLoginTime;
    std::optional<JsonNumber> logTime;
    std::optional<QString> osVersion;
    std::optional<QString> remark;
    std::optional<JsonNumber> userId;

    static DeviceModel fromJson(const Json& json);
    Json toJson() const;

    // "iOS", "Android", "MacOS", or empty.
    QString os() const;
    // What follows "OS Version": the OS name and version, or the version alone.
    QString osLine() const;

    bool operator==(const DeviceModel&) const = default;
};
