/*
 * Loads the bound devices into a list the page reads, and unlinks one on request. Both tasks wait
 * on the network, so each holds a guarded pointer and stops if the controller was dropped
 * meanwhile. An unlink never edits the list itself: after a success it runs the same load as the
 * first frame.
 */
#include "app/pages/account/device_manager_controller.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/toast_presenter.h"

#include <QPointer>

namespace {
// Fixed text, the same in every language.
const QString kUnlinked = QStringLiteral("解绑成功");
}  // namespace

void DeviceManagerController::onPagePostFrame() {
    getDeviceList();
}

QCoro::Task<void> DeviceManagerController::getDeviceList() {
    QPointer<DeviceManagerController> self(this);
    const ResResult result = co_await RequestManager::getDeviceList();
    if (!self) co_return;
    if (result.isSuccess()) {
        std::vector<DeviceModel> list;
        const Json data = result.payload();
        if (data.is_array()) {
            // The new list is built aside and moved in whole. A success without an array empties
            // the list, and an item that isn't an object still adds a device without fields.
            for (const Json& item : data) list.push_back(DeviceModel::fromJson(item));
        }
        m_devices = std::move(list);
    }
    ++m_loads;
    notifySingleListener(kUpdateList);
}

QCoro::Task<void> DeviceManagerController::unBindDevice(QString deviceUniqueId) {
    QPointer<DeviceManagerController> self(this);
    const ResResult result = co_await RequestManager::unbindDevice(deviceUniqueId);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    ToastPresenter::show(kUnlinked);
    co_await getDeviceList();
}

bool DeviceManagerController::localDevice(const QString& deviceUniqueId) {
    return deviceUniqueId == AppDevice::deviceId;
}

qint64 DeviceManagerController::maxDevices() {
    const auto info = UserInfoStorage::loadUserInfo();
    return info && info->connector ? info->connector->toInt() : 0;
}
