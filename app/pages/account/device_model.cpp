/*
 * Turns one device from JSON into optional fields and back, and words its system for display.
 * Reading and writing use the same ten keys, so a new field has to be added to both functions.
 * osLine builds on os, which leaves unknown systems unnamed.
 */
#include "app/pages/account/device_model.h"

#include "app/model/json_fields.h"

using namespace json_fields;

DeviceModel DeviceModel::fromJson(const Json& json) {
    DeviceModel d;
    if (!json.is_object()) return d;
    d.deviceName = text(json, "deviceName");
    d.deviceOs = number(json, "deviceOs");
    d.devicePlatform = number(json, "devicePlatform");
    d.deviceUniqueId = text(json, "deviceUniqueId");
    d.id = number(json, "id");
    d.lastLoginTime = number(json, "lastLoginTime");
    d.logTime = number(json, "logTime");
    d.osVersion = text(json, "osVersion");
    d.remark = text(json, "remark");
    d.userId = number(json, "userId");
    return d;
}

Json DeviceModel::toJson() const {
    Json j = Json::object();
    j["deviceName"] = out(deviceName);
    j["deviceOs"] = out(deviceOs);
    j["devicePlatform"] = out(devicePlatform);
    j["deviceUniqueId"] = out(deviceUniqueId);
    j["id"] = out(id);
    j["lastLoginTime"] = out(lastLoginTime);
    j["logTime"] = out(logTime);
    j["osVersion"] = out(osVersion);
    j["remark"] = out(remark);
    j["userId"] = out(userId);
    return j;
}

QString DeviceModel::os() const {
    // Checked before the conversion so that a fractional number such as 1.5 gets no name instead
    // of being taken for a listed system.
    if (!deviceOs || !deviceOs->isInteger()) return {};
    switch (deviceOs->toInt()) {
    case 0:
        return QStringLiteral("iOS");
    case 1:
        return QStringLiteral("Android");
    case 2:
        return QStringLiteral("MacOS");
    default:
        return {};
    }
}

QString DeviceModel::osLine() const {
    const QString name = os();
    const QString version = osVersion.value_or(QString());
    // With version "14", deviceOs 1 gives "Android 14", while 7 or an absent number gives just
    // "14".
    return name.isEmpty() ? version : name + QLatin1Char(' ') + version;
}
