#pragma once
// What the shop controller asks of the screen: toasts, the notices, the payment-method
// chooser, the code dialog, the payment confirmation, routes and the browser. The running
// app uses overlays, the router and the URL launcher (standard()); controller tests answer
// the dialogs themselves and record the rest.

#include "app/pages/shop/model/commerce_models.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

// One row of the payment-method chooser.
struct PaymentOption {
    QString gateway;   // what the purchase sends: "alipay", "wechatpay", "unionpay"
    QString labelKey;  // localization key of the row
    bool recommended = false;
};

// The figures of the payment confirmation, as shown.
struct PaymentSummary {
    QString payAmount;                // "8.00"
    std::optional<QString> cnyAmount; // "56.00"; none when the stored rate is not a number
    QString discountAmount;           // "2.00"
    QString discountRate;             // "8.0"
};

// The outcome of one "Confirm" in the code dialog.
struct CouponCheck {
    enum class Kind { accepted, failed, ignored } kind = Kind::ignored;
    std::optional<CouponModel> model;  // accepted: closes the dialog with it
    QString message;                   // failed: shown as a toast, the dialog stays
};

struct ShopUi {
    std::function<void(const QString& message)> showToast;
    // The Lite-to-Standard notice; completes once it has been closed.
    std::function<QCoro::Task<void>(QString ratioText)> showUpgradeNotice;
    // The guest-account notice; its button opens the account page.
    std::function<void()> showGuestNotice;
    std::function<void(const QString& location)> push;
    // The chooser; the chosen gateway, or none when it was closed.
    std::function<QCoro::Task<std::optional<QString>>(std::vector<PaymentOption> options)> choosePayment;
    // The code dialog: each "Confirm" runs check with the typed code; completes with the
    // accepted model, or none when the dialog was closed.
    using Checker = std::function<QCoro::Task<CouponCheck>(QString code)>;
    std::function<QCoro::Task<std::optional<CouponModel>>(Checker check)> enterCoupon;
    // The confirmation; true for "Pay Now".
    std::function<QCoro::Task<bool>(PaymentSummary summary)> confirmPayment;
    // The system browser.
    std::function<bool(const QUrl& url)> openUri;

    static ShopUi standard();
};
