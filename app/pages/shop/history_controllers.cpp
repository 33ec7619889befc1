/*
 * Runs the list loads and the redeem call as coroutines of one shape: send a request, wait, then
 * store and report the outcome. The loaded flag therefore means that an answer came, not that it
 * was a good one. Redeeming a code ends in the same load that opening the page starts, so the new
 * entry reaches the view by the usual notification.
 */
#include "app/pages/shop/history_controllers.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/toast_presenter.h"

#include <QPointer>

QCoro::Task<void> MyOrderController::fetchOrderList() {
    QPointer<MyOrderController> self(this);
    const ResResult result = co_await RequestManager::paymentOrder();
    // The controller may be destroyed during the wait, which would leave this dangling, so the
    // guard is tested before a member is touched.
    if (!self) co_return;
    if (result.isSuccess()) m_orders = modelsFrom<Order>(result.payload(), &Order::fromJson);
    m_loaded = true;
    notifySingleListener(kUpdateOrders);
}

QCoro::Task<void> RedeemCodeController::fetchRedeemList() {
    QPointer<RedeemCodeController> self(this);
    const ResResult result = co_await RequestManager::redeemList();
    if (!self) co_return;
    if (result.isSuccess()) m_list = modelsFrom<Redeem>(result.payload(), &Redeem::fromJson);
    m_loaded = true;
    notifySingleListener(kUpdateList);
}

QCoro::Task<void> RedeemCodeController::redeemCode(QString code) {
    QPointer<RedeemCodeController> self(this);
    // An empty field is sent as an empty code, and the service says what is wrong with it.
    // (Made before the await: a conditional inside an awaited expression is miscompiled.)
    const QString typed = code.isNull() ? QStringLiteral("") : code;
    const ResResult result = co_await RequestManager::redeemCode(typed);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    ToastPresenter::show(S::current().redeem_success());
    co_await fetchRedeemList();
}

QCoro::Task<void> MyBenefitsController::fetchBenefites() {
    QPointer<MyBenefitsController> self(this);
    // Read once before the wait, so that the request and the parser below agree even if the stored
    // user info changes meanwhile.
    const bool newStyle = UserInfoStorage::hasNewBenefits();
    ResResult result;
    if (newStyle) {
        result = co_await RequestManager::newMemberBenefites();
    } else {
        result = co_await RequestManager::memberBenefites();
    }
    if (!self) co_return;
    if (result.isSuccess()) {
        const Json data = result.payload();
        if (newStyle) {
            m_benefits = modelsFrom<Benefits>(data, &Benefits::fromNewJson);
        } else {
            // The old answer wraps its array in "content". Without that key a null value goes to
            // modelsFrom, which makes an empty list of it.
            const Json content = data.is_object() && data.contains("content") ? data["content"] : Json();
            m_benefits = modelsFrom<Benefits>(content, &Benefits::fromJson);
        }
    }
    m_loaded = true;
    notifySingleListener(kUpdateBenefits);
}
