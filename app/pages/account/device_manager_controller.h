#pragma once
// The device manager ("/deviceManager"): the devices bound to the account, this one marked,
// and unlinking any other. Widget-free; created with the route and dropped with it.

#include "app/pages/account/device_model.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>

#include <vector>

class DeviceManagerController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateList = QStringLiteral("updateList");

    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateList}; }
    // The list is loaded once the screen has drawn its first frame.
    void onPagePostFrame() override;

    // Replaces the list on success, keeps it on failure (no message); notifies either way.
    QCoro::Task<void> getDeviceList();
    // No confirmation: unlinks, says so, and loads the list again.
    QCoro::Task<void> unBindDevice(QString deviceUniqueId);
    // The identifier is this device's.
    static bool localDevice(const QString& deviceUniqueId);
    // How many devices may be online at once: the stored record's "connector", 0 without one.
    static qint64 maxDevices();

    const std::vector<DeviceModel>& devices() const { return m_devices; }
    // Loads finished so far (tests and views wait on it).
    int loads() const { return m_loads; }

private:
    std::vector<DeviceModel> m_devices;
    int m_loads = 0;
};
