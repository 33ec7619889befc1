#pragma once
// The shop's dialogs, each a white card with 16-point rounded corners shown through
// DialogUtils: the Lite-to-Standard notice, the guest-account notice, the discount-code
// dialog and the payment confirmation; and the rows of the payment-method chooser, which
// the shared choice sheet shows. Each answers through a
// Completer it owns, so closing it any way (its close icon, the mask, the screen going)
// answers "nothing".

#include "app/pages/shop/shop_ui.h"
#include "engine/completer.h"

#include <QPushButton>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;
class PrimaryButton;
class TextField;

// Title, close icon and a column for the content.
class ShopDialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit ShopDialogFrame(const QString& title, QWidget* parent = nullptr, int width = 360);

    QToolButton* closeButton() const { return m_close; }
    QLabel* titleLabel() const { return m_title; }
    // The fixed width and the height its wrapped texts need at that width (the overlay
    // centres and sizes the dialog by this).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QVBoxLayout* content() const { return m_content; }
    // Closes the overlay that holds this dialog.
    void closeDialog();

private:
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QVBoxLayout* m_content = nullptr;
};

class UpgradeNoticeView final : public ShopDialogFrame {
    Q_OBJECT
public:
    UpgradeNoticeView(const QString& ratioText, tressel::Completer<bool> closed, QWidget* parent = nullptr);
    QPushButton* confirmButton() const { return m_confirm; }
    QLabel* textLabel() const { return m_text; }

private:
    tressel::Completer<bool> m_closed;
    QLabel* m_text = nullptr;
    QPushButton* m_confirm = nullptr;
};

class GuestNoticeView final : public ShopDialogFrame {
    Q_OBJECT
public:
    explicit GuestNoticeView(std::function<void(const QString&)> push, QWidget* parent = nullptr);
    QPushButton* setUpButton() const { return m_setUp; }

private:
    QPushButton* m_setUp = nullptr;
};

// The rows of the payment-method chooser, shown in the shared choice sheet: one push button
// per enabled method, Alipay marked "(Recommended)" in red. chosen() gives the gateway.
class PaymentChooserView final : public QWidget {
    Q_OBJECT
public:
    explicit PaymentChooserView(const std::vector<PaymentOption>& options, QWidget* parent = nullptr);
    const QList<QPushButton*>& methodButtons() const { return m_buttons; }

Q_SIGNALS:
    void chosen(const QString& gateway);

private:
    QList<QPushButton*> m_buttons;
};

class CouponDialogView final : public ShopDialogFrame {
    Q_OBJECT
public:
    CouponDialogView(ShopUi::Checker check, std::function<void(const QString&)> toast,
                     tressel::Completer<std::optional<CouponModel>> answer, QWidget* parent = nullptr);
    TextField* field() const { return m_field; }
    PrimaryButton* confirmButton() const { return m_confirm; }

private:
    QCoro::Task<void> submit();

    ShopUi::Checker m_check;
    std::function<void(const QString&)> m_toast;
    tressel::Completer<std::optional<CouponModel>> m_answer;
    TextField* m_field = nullptr;
    PrimaryButton* m_confirm = nullptr;
};

class ConfirmPaymentView final : public ShopDialogFrame {
    Q_OBJECT
public:
    ConfirmPaymentView(const PaymentSummary& summary, tressel::Completer<bool> answer, QWidget* parent = nullptr);
    PrimaryButton* payButton() const { return m_pay; }
    // The figure rows, top to bottom.
    QStringList lines() const;

private:
    tressel::Completer<bool> m_answer;
    QList<QLabel*> m_lines;
    PrimaryButton* m_pay = nullptr;
};
