#pragma once
// Refreshes the user record and the display configuration for a screen controller.
// Controller is the QObject-based controller that mixes this in; it provides
// notifySingleListener(id).

#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/storage_util.h"

#include <QPointer>

template <class Controller>
class UserInfoMixin {
public:
    // Fetches the record; stores it, signs out a disabled account, and with notify tells
    // the header to rebuild whatever the outcome. A failed call keeps the stored record.
    QCoro::Task<void> fetchUserInfo(bool notify = false) {
        QPointer<Controller> self(static_cast<Controller*>(this));
        const ResResult result = co_await RequestManager::fetchSystemUserInfo();
        if (!self) {
            co_return;
        }
        if (result.isSuccess()) {
            const Json data = result.payload();
            // Only a record replaces the stored one; a reply without one keeps it.
            if (data.is_object()) {
                UserInfoStorage::save(data);  // not awaited; the in-memory copy is current already
                const UserInfo info = UserInfo::fromJson(data);
                if (info.enable && info.enable->toDouble() == 0.0) {
                    co_await StorageUtil::logout();
                    if (!self) {
                        co_return;
                    }
                }
            }
        }
        if (notify) {
            self->notifySingleListener(QStringLiteral("updateHeader"));
        }
    }

    QCoro::Task<void> fetchDisplayConfig() {
        QPointer<Controller> self(static_cast<Controller*>(this));
        const ResResult result = co_await RequestManager::displayConfig();
        if (!self) {
            co_return;
        }
        if (result.isSuccess() && result.payload().is_object()) {
            DisplayStorage::save(result.payload());  // not awaited
        }
        self->notifySingleListener(QStringLiteral("updateAnnouncement"));
    }

    // Membership time left: at least one whole second until expiry.
    bool vipAvailable() const { return UserInfoMixin::vipAvailableNow(); }

    static bool vipAvailableNow() {
        const auto info = UserInfoStorage::loadUserInfo();
        if (!info || !info->expireTime) {
            return false;
        }
        return (info->expireTime->toInt() - UserInfoStorage::nowMs()) / 1000 > 0;
    }

protected:
    ~UserInfoMixin() = default;
};
