/*
 * Builds the cards and rows the shop puts in front of the user and turns a choice into an answer.
 * ShopDialogFrame lays out the title row and an empty column, each dialog fills that column
 * through content(), and the buttons that end a dialog go through closeDialog(). A dialog with a
 * positive answer completes its completer before it closes, since closing first could end the wait
 * without that answer. PaymentChooserView is not a framed dialog: it emits the chosen gateway and
 * leaves closing to its host.
 */
#include "app/pages/shop/widgets/shop_dialogs.h"

#include "app_assets/s.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Word wrap makes a label's height depend on its width, which the frame's sizeHint() relies on to
// give long texts their room. Callers may still change the font or alignment afterwards, as the
// upgrade text and the pay amount do.
QLabel* bodyLabel(const QString& text, QWidget* parent, int pixelSize = 14, QColor color = QColor(0x33, 0x3B, 0x4A)) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // messages and codes may come from the service
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

}  // namespace

// ---- frame ----

ShopDialogFrame::ShopDialogFrame(const QString& title, QWidget* parent, int width) : QWidget(parent) {
    // Sets the minimum and maximum width alike, which is why sizeHint() can read the width back
    // from minimumWidth().
    setFixedWidth(width);
    setAccessibleName(title);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    // The right margin is smaller than the left so the close icon sits nearer the edge. The
    // content layout makes up the difference with 8 of its own: at the default width of 360 the
    // content gets 360 - 20 - 12 - 8 = 320, with 20 free on both sides.
    column->setContentsMargins(20, 12, 12, 20);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    // Offsets the 28-pixel close icon at the other end, so the icon's width does not push the
    // centred title to the left. At a width of 360 the title is left with 272.
    top->addSpacing(28);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, QColor(0x1C, 0x39, 0x57));
    m_title->setPalette(tp);
    top->addWidget(m_title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("dialogClose"));
    m_close->setText(QStringLiteral("✕"));
    const QString closeName = S::current().close_prompt();
    m_close->setAccessibleName(closeName);
    m_close->setToolTip(closeName);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setFixedSize(28, 28);
    connect(m_close, &QToolButton::clicked, this, [this] { closeDialog(); });
    top->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(top);

    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 8, 0);
    m_content->setSpacing(12);
    column->addLayout(m_content);
}

QSize ShopDialogFrame::sizeHint() const {
    // A layout's own hint sizes wrapped labels for a width of their choosing, wider than the
    // dialog: long texts were cut off and the dialog sat off centre.
    const int w = minimumWidth();
    const QLayout* l = layout();
    // The wrapping title gives the layout a height for width, so the first branch is the usual
    // one; the plain hint is the fallback for a layout without such an item.
    const int h = l && l->hasHeightForWidth() ? l->heightForWidth(w) : QWidget::sizeHint().height();
    return {w, h};
}

void ShopDialogFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside this path stay unpainted, so what lies behind the card shows through
    // there.
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, Qt::white);
}

void ShopDialogFrame::closeDialog() {
    // This dialog's own overlay, not whatever is on top (a toast may be).
    if (auto* overlay = qobject_cast<Overlay*>(parentWidget())) {
        overlay->dismiss();
    } else {
        // hide() takes the card away at once, while deleteLater() waits for the event loop, so the
        // click handler that led here can return before the dialog is destroyed.
        hide();
        deleteLater();
    }
}

// ---- upgrade notice ----

UpgradeNoticeView::UpgradeNoticeView(const QString& ratioText, tressel::Completer<bool> closed, QWidget* parent)
    : ShopDialogFrame(S::current().upgradeTips(), parent), m_closed(std::move(closed)) {
    setObjectName(QStringLiteral("upgradeNotice"));
    const S s = S::current();
    m_text = bodyLabel(s.upgradeTipsContent(ratioText), this);
    m_text->setObjectName(QStringLiteral("upgradeText"));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content()->addWidget(m_text);
    auto* confirm = new PrimaryButton(s.confirm(), this);
    confirm->setObjectName(QStringLiteral("upgradeConfirm"));
    m_confirm = confirm;
    // The button means no more than the close icon: m_closed is never completed with a value here,
    // only held, so the wait on it ends with the dialog.
    connect(confirm, &QPushButton::clicked, this, [this] { closeDialog(); });
    content()->addWidget(confirm);
    setTabOrder(closeButton(), confirm);
}

// ---- guest notice ----

GuestNoticeView::GuestNoticeView(std::function<void(const QString&)> push, QWidget* parent)
    : ShopDialogFrame(S::current().trial_account_notice(), parent) {
    setObjectName(QStringLiteral("guestNotice"));
    const S s = S::current();
    content()->addWidget(bodyLabel(s.trial_account_warning(), this));
    auto* setUp = new PrimaryButton(s.set_up_now(), this);
    setUp->setObjectName(QStringLiteral("setUpNow"));
    m_setUp = setUp;
    // The handler owns push, moved in from the constructor's argument. The notice is closed before
    // the account page is opened, and with an empty push the button just closes it.
    connect(setUp, &QPushButton::clicked, this, [this, push = std::move(push)] {
        closeDialog();
        if (push) push(QStringLiteral("/myAccount"));
    });
    content()->addWidget(setUp);
    setTabOrder(closeButton(), setUp);
}

// ---- payment chooser ----

PaymentChooserView::PaymentChooserView(const std::vector<PaymentOption>& options, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paymentChooser"));
    const S s = S::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const PaymentOption& option : options) {
        const QString label = s.text(option.labelKey);
        // Holds the localized word in brackets for a recommended option and nothing for the
        // others. Whether it is empty decides both the accessible name and whether the red label
        // is made.
        const QString mark = option.recommended ? QStringLiteral("(") + s.recommendations() + QStringLiteral(")") : QString();
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("pay_") + option.gateway);
        // The button has no text of its own, as its words sit in child labels, so assistive tools
        // need this name. A recommended method labelled "Alipay" reads as "Alipay (Recommended)"
        // in English.
        row->setAccessibleName(mark.isEmpty() ? label : label + QLatin1Char(' ') + mark);
        row->setFocusPolicy(Qt::StrongFocus);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(48);
        // The hover rule changes only the background, so a focused row keeps its blue border under
        // the pointer.
        row->setStyleSheet(QStringLiteral(
            "QPushButton{background:#F5F7FA;border:1px solid #E3E7EE;border-radius:10px;}"
            "QPushButton:focus{border:2px solid #2F6BFF;}QPushButton:hover{background:#EDF2FF;}"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 0, 14, 0);
        line->setSpacing(6);
        auto* name = new QLabel(label, row);
        name->setTextFormat(Qt::PlainText);  // payment methods come from the service
        QFont f = name->font();
        f.setPixelSize(15);
        name->setFont(f);
        // Lets a click on the words reach the button beneath; the mark and the arrow need the
        // same.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name);
        if (!mark.isEmpty()) {
            auto* red = new QLabel(mark, row);
            red->setTextFormat(Qt::PlainText);
            red->setObjectName(QStringLiteral("recommendedMark"));
            // A style sheet, not the palette: the row's sheet re-polishes its children's palettes.
            red->setStyleSheet(QStringLiteral("QLabel{color:#E53935;background:transparent;}"));
            red->setFont(f);
            red->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(red);
        }
        line->addStretch();
        auto* arrow = new QLabel(QStringLiteral("›"), row);
        arrow->setFont(f);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(arrow);
        // option refers to an element of the caller's vector, which may be gone by the time of a
        // click, so the handler keeps its own copy of the gateway.
        const QString gateway = option.gateway;
        connect(row, &QPushButton::clicked, this, [this, gateway] { Q_EMIT chosen(gateway); });
        column->addWidget(row);
        m_buttons << row;
    }
}

// ---- discount code ----

CouponDialogView::CouponDialogView(ShopUi::Checker check, std::function<void(const QString&)> toast,
                                   tressel::Completer<std::optional<CouponModel>> answer, QWidget* parent)
    : ShopDialogFrame(S::current().enter_coupon(), parent),
      m_check(std::move(check)),
      m_toast(std::move(toast)),
      m_answer(std::move(answer)) {
    setObjectName(QStringLiteral("couponDialog"));
    const S s = S::current();
    m_field = new TextField(s.enter_discount_code(), this);
    m_field->setObjectName(QStringLiteral("couponField"));
    m_field->lineEdit()->setAlignment(Qt::AlignCenter);
    content()->addWidget(m_field);
    m_confirm = new PrimaryButton(s.confirm(), this);
    m_confirm->setObjectName(QStringLiteral("couponConfirm"));
    content()->addWidget(m_confirm);
    connect(m_confirm, &QPushButton::clicked, this, [this] { submit(); });
    // Enter in the field starts the same check as the button. The isEnabled() test keeps it from
    // doing so while the button itself could not be pressed.
    connect(m_field, &TextField::submitted, this, [this] {
        if (m_confirm->isEnabled()) submit();
    });
    // The order is set on the inner line edit, the widget that takes the typing, and the two calls
    // chain into close icon, input, confirm.
    setTabOrder(closeButton(), m_field->lineEdit());
    setTabOrder(m_field->lineEdit(), m_confirm);
}

// Runs one check and acts on its verdict. The wait can outlast the dialog, so self is taken before
// it and tested before any member is touched after it. A failed check leaves the text in place for
// another try, an accepted one hands over the model and closes, and an ignored one only ends the
// busy state.
QCoro::Task<void> CouponDialogView::submit() {
    QPointer<CouponDialogView> self(this);
    m_confirm->setBusy(true);
    const CouponCheck result = co_await m_check(m_field->text());
    if (!self) co_return;
    m_confirm->setBusy(false);
    switch (result.kind) {
    case CouponCheck::Kind::failed:
        // The dialog stays so the code can be corrected.
        if (m_toast) m_toast(result.message);
        m_field->setFocus();
        break;
    case CouponCheck::Kind::accepted:
        m_answer.complete(result.model);
        closeDialog();
        break;
    case CouponCheck::Kind::ignored:
        break;
    }
}

// ---- confirmation ----

ConfirmPaymentView::ConfirmPaymentView(const PaymentSummary& summary, tressel::Completer<bool> answer, QWidget* parent)
    : ShopDialogFrame(S::current().confirmPay(), parent), m_answer(std::move(answer)) {
    setObjectName(QStringLiteral("confirmPayment"));
    const S s = S::current();
    // Amounts are joined on as they come, with no rounding or arithmetic here: a payAmount of
    // 12.50 shows as the localized caption followed by "：$12.50".
    auto* pay = bodyLabel(s.payAmount() + QStringLiteral("：$") + summary.payAmount, this, 20, QColor(0x1C, 0x39, 0x57));
    QFont f = pay->font();
    f.setWeight(QFont::DemiBold);
    pay->setFont(f);
    pay->setObjectName(QStringLiteral("payAmount"));
    m_lines << pay;
    // The yuan line is made only when an amount is given, so the card has four figure lines with
    // it and three without.
    if (summary.cnyAmount) {
        auto* cny = bodyLabel(QStringLiteral("≈¥") + *summary.cnyAmount, this, 14, QColor(0x8A, 0x94, 0xA6));
        cny->setObjectName(QStringLiteral("cnyAmount"));
        m_lines << cny;
    }
    auto* cut = bodyLabel(s.discountAmount() + QStringLiteral(": -$") + summary.discountAmount, this, 14,
                          QColor(0xE5, 0x39, 0x35));
    cut->setObjectName(QStringLiteral("discountAmount"));
    m_lines << cut;
    auto* rate = bodyLabel(s.discountCodeAmount(summary.discountRate), this);
    rate->setObjectName(QStringLiteral("discountRate"));
    m_lines << rate;
    // m_lines sets the order both here and in lines(). std::as_const keeps the loop from detaching
    // the shared list.
    for (QLabel* l : std::as_const(m_lines)) content()->addWidget(l);
    m_pay = new PrimaryButton(s.immediatePay(), this);
    m_pay->setObjectName(QStringLiteral("payNow"));
    connect(m_pay, &QPushButton::clicked, this, [this] {
        m_answer.complete(true);
        closeDialog();
    });
    content()->addSpacing(4);
    content()->addWidget(m_pay);
    setTabOrder(closeButton(), m_pay);
}

QStringList ConfirmPaymentView::lines() const {
    QStringList out;
    for (QLabel* l : m_lines) out << l->text();
    return out;
}
