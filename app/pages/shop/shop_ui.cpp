/*
 * Builds the ShopUi of the running app from overlays, the bottom sheet, the router and the URL
 * launcher. The awaited dialogs share one path: a lambda prepares a factory that gives a Completer
 * to the dialog's view, and showAndWait shows it and resumes with the answer. The payment chooser
 * waits on a bottom sheet instead and turns its QVariant answer into a gateway.
 */
#include "app/pages/shop/shop_ui.h"

#include "app/pages/shop/widgets/shop_dialogs.h"
#include "app/router/route_utils.h"
#include "app/widgets/bottom_sheet.h"
#include "app_assets/s.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/dialog_utils.h"

namespace {

// Shows a dialog made around a fresh Completer and waits for its answer. The dialog holds
// the only producer, so however it goes away the wait ends.
template <class T, class Make>
QCoro::Task<T> showAndWait(Make make, bool dismissOnMaskClick = true) {
    // Declared outside the block because the future must outlive the local completer; the optional
    // lets it be filled inside.
    std::optional<typename tressel::Completer<T>::Future> future;
    {
        // The block ends this completer before the wait starts. If it lived on in the coroutine
        // frame, a dialog destroyed without an answer would leave a producer behind and the wait
        // would not end.
        tressel::Completer<T> completer;
        future.emplace(completer.future());
        DialogUtils::showDialog(make(completer), dismissOnMaskClick);
    }
    co_return co_await *future;
}

}  // namespace

ShopUi ShopUi::standard() {
    ShopUi ui;
    ui.showToast = [](const QString& message) { DialogUtils::showToast(message); };
    ui.showUpgradeNotice = [](QString ratioText) -> QCoro::Task<void> {
        // Callables are made before the await: temporaries inside an awaited expression are
        // destroyed twice by the compiler we ship with.
        std::function<QWidget*(tressel::Completer<bool>)> make = [ratioText](tressel::Completer<bool> c) {
            return new UpgradeNoticeView(ratioText, std::move(c));
        };
        // A click beside the notice does not close it. The bool answer only signals that it has
        // closed and is dropped.
        co_await showAndWait<bool>(std::move(make), /*dismissOnMaskClick=*/false);
    };
    ui.showGuestNotice = [] {
        // Nothing waits for this dialog; its button pushes the route by itself after the caller
        // has returned.
        DialogUtils::showDialog(new GuestNoticeView([](const QString& location) { RouteUtils::push(location); }));
    };
    ui.push = [](const QString& location) { RouteUtils::push(location); };
    ui.choosePayment = [](std::vector<PaymentOption> options) -> QCoro::Task<std::optional<QString>> {
        BottomSheetMixin::Builder build = [options = std::move(options)](BottomSheet* sheet) {
            sheet->setTitle(S::current().select_payment_method());
            auto* rows = new PaymentChooserView(options);
            // With the sheet as context object the connection ends when the sheet is destroyed, so
            // the lambda cannot use a dead pointer.
            QObject::connect(rows, &PaymentChooserView::chosen, sheet,
                             [sheet](const QString& gateway) { sheet->pop(gateway); });
            sheet->addContent(rows);
        };
        const std::optional<QVariant> answer = co_await BottomSheetMixin::presentBottomSheet(std::move(build));
        // A sheet closed without a choice has no answer; an answer of another type is treated the
        // same way.
        if (!answer || answer->typeId() != QMetaType::QString) co_return std::nullopt;
        co_return answer->toString();
    };
    ui.enterCoupon = [](Checker check) -> QCoro::Task<std::optional<CouponModel>> {
        std::function<QWidget*(tressel::Completer<std::optional<CouponModel>>)> make =
            [check = std::move(check)](tressel::Completer<std::optional<CouponModel>> c) {
                return new CouponDialogView(
                    check, [](const QString& m) { DialogUtils::showToast(m); }, std::move(c));
            };
        // The answer type is itself an optional, so none can travel through the completer as a
        // regular result.
        std::optional<CouponModel> model = co_await showAndWait<std::optional<CouponModel>>(std::move(make));
        co_return model;
    };
    ui.confirmPayment = [](PaymentSummary summary) -> QCoro::Task<bool> {
        std::function<QWidget*(tressel::Completer<bool>)> make = [summary](tressel::Completer<bool> c) {
            return new ConfirmPaymentView(summary, std::move(c));
        };
        const bool pay = co_await showAndWait<bool>(std::move(make));
        co_return pay;
    };
    ui.openUri = [](const QUrl& url) { return UrlUtil::openUri(url); };
    return ui;
}
