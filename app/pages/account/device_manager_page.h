/*
 * Declares the row and the page that fills itself with such rows. A row is built once from a
 * device and has no way to update, so new data or a new language means new rows. It knows nothing
 * of the controller; the page connects the two and holds the controller by guarded pointer, as it
 * doesn't own it.
 */
#pragma once
// The device manager screen: membership banner, the bound devices with this one marked, and
// "Unlink" on every other row. F5 or the app bar's reload button loads the list again.

#include "app/pages/account/account_widgets.h"
#include "app/pages/account/device_manager_controller.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

class DeviceRow final : public QWidget {
    Q_OBJECT
public:
    DeviceRow(const DeviceModel& device, bool local, QWidget* parent = nullptr);
    QLabel* badge() const { return m_badge; }
    QLabel* osLabel() const { return m_os; }
    QPushButton* unbindButton() const { return m_unbind; }

Q_SIGNALS:
    // Carries no identifier: the page binds that when it connects the row.
    void unbindRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Null unless the row is for this device; m_unbind is null in just that case. Callers must
    // test both.
    QLabel* m_badge = nullptr;
    QLabel* m_os = nullptr;
    QPushButton* m_unbind = nullptr;
};

class DeviceManagerPage final : public AccountScaffold {
    Q_OBJECT
public:
    explicit DeviceManagerPage(DeviceManagerController* controller, QWidget* parent = nullptr);
    DeviceManagerController* controller() const { return m_controller; }
    QList<DeviceRow*> rows() const;
    QLabel* maxDevicesLabel() const { return m_max; }
    QPushButton* reloadButton() const { return m_reload; }
    MembershipBanner* banner() const { return m_banner; }

    void rebuildList();

protected:
    void changeEvent(QEvent* event) override;

private:
    QPointer<DeviceManagerController> m_controller;
    MembershipBanner* m_banner = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_max = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QPushButton* m_reload = nullptr;
    int m_value = -1;
};
