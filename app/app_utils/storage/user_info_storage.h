#pragma once
// The last user record fetched from the backend, kept in the preferences as the backend's
// JSON text. Every query decodes it afresh, so a save is visible at once.

#include "app/model/user_info.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class UserInfoStorage final {
public:
    UserInfoStorage() = delete;

    // Stores the object as received (not re-encoded from a record); waits for the disk.
    static QCoro::Task<bool> save(Json data);
    // None when nothing is stored, or the stored text is not a JSON object.
    static std::optional<UserInfo> loadUserInfo();
    static QCoro::Task<bool> clear();

    static QString loginUuid();
    static QString userId();
    // Whole seconds until expiry (negative once expired); 0 without a record.
    static qint64 getTimeOutSeconds();
    // True without a record, or when now is strictly after the expiry.
    static bool isExpired();
    static std::chrono::milliseconds diff();
    // Whole days and whole minutes until expiry, each from the total.
    static std::pair<qint64, qint64> inDaysAndMinutes();
    static VipTagType vipTagType();
    static bool isNodeGroup2();
    static bool hasNewBenefits();
    static qint64 adValue();
    static bool isInfoEmpty();

    // Milliseconds since the epoch; tests pin it.
    static qint64 nowMs();
    static void setClockForTesting(std::function<qint64()> clock);
};
