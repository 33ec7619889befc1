#pragma once
// Controllers of the three list screens of the account's commercial history: orders,
// redeem codes (with redeeming) and membership perks. Each loads its list after the first
// frame; a failed load keeps the old list, a malformed answer gives an empty one, and the
// view is told in every case. Widget-free.

#include "app/pages/shop/model/commerce_models.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

class MyOrderController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateOrders = QStringLiteral("updateOrders");
    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateOrders}; }
    void onPagePostFrame() override { fetchOrderList(); }

    QCoro::Task<void> fetchOrderList();
    const std::vector<Order>& orders() const { return m_orders; }
    bool loaded() const { return m_loaded; }

private:
    std::vector<Order> m_orders;
    bool m_loaded = false;
};

class RedeemCodeController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateList = QStringLiteral("updateList");
    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateList}; }
    void onPagePostFrame() override { fetchRedeemList(); }

    QCoro::Task<void> fetchRedeemList();
    // Sends the code as typed (an empty one too); the service's answer is shown as a toast,
    // and a success reloads the list.
    QCoro::Task<void> redeemCode(QString code);
    const std::vector<Redeem>& list() const { return m_list; }
    bool loaded() const { return m_loaded; }

private:
    std::vector<Redeem> m_list;
    bool m_loaded = false;
};

class MyBenefitsController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateBenefits = QStringLiteral("updateBenefits");
    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateBenefits}; }
    void onPagePostFrame() override { fetchBenefites(); }

    // New-style perks for a member whose perks have not expired, unless a yearly payer;
    // otherwise the old list.
    QCoro::Task<void> fetchBenefites();
    const std::vector<Benefits>& benefits() const { return m_benefits; }
    bool loaded() const { return m_loaded; }

private:
    std::vector<Benefits> m_benefits;
    bool m_loaded = false;
};
