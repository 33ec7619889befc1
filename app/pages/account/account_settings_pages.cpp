/*
 * Builds the four account forms and the result screen by appending widgets to the scaffold's body
 * column. Each form constructor copies text edits straight into the controller's public strings,
 * so the controller already holds the input when the confirm button starts its coroutine. The
 * connections hold a guarded pointer to the controller, which turns edits and clicks into no-ops
 * once it is gone. The confirm button has to be added after the fields, since it closes the
 * column, and before the Enter connections that press it.
 */
#include "app/pages/account/account_settings_pages.h"

#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
#include "app/widgets/count_down_view.h"
#include "app_assets/s.h"
#include "common_utils/utils/throttle.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace account_style;

namespace {

// The countdown's send action: a plain function, so a page closed mid-request leaves nothing
// dangling (the controller is checked again when the answer comes).
template <class C, class Fn>
QCoro::Task<bool> requestCode(QPointer<C> controller, Fn fn) {
    // Both parameters are taken by value, so they live in the coroutine's frame and not in the
    // lambda that made the call. A controller that has gone by then gives false, the same answer
    // as a code that was not sent.
    if (!controller) co_return false;
    co_return co_await (controller.data()->*fn)();
}

// The lambdas capture the result by copy. Qt clears a QPointer when its object is destroyed, so
// each of them can test it before use, where a captured raw pointer would dangle.
template <class C>
QPointer<C> guarded(C* c) {
    return QPointer<C>(c);
}

// The green check of a completed change.
class SuccessMark final : public QWidget {
public:
    // The size is fixed because the tick in paintEvent is given in absolute coordinates that fit
    // only this square.
    explicit SuccessMark(QWidget* parent) : QWidget(parent) { setFixedSize(88, 88); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xDC, 0xFC, 0xE7));
        p.drawEllipse(rect());
        p.setBrush(kGreen);
        // Taking 14 off each side of the 88-pixel square leaves a 60-pixel disc, centred at 44,44
        // on the paler one.
        p.drawEllipse(QRectF(rect()).adjusted(14, 14, -14, -14));
        QPen pen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The tick runs from 30,45 down to 40,55 and up to 59,35. The three points stay well
        // inside the inner disc, which spans 14 to 74 on both axes.
        const QPointF pts[] = {{30, 45}, {40, 55}, {59, 35}};
        p.drawPolyline(pts, 3);
    }
};

}  // namespace

// Appends below whatever the body already holds, so the order of the calls is the order on screen.
// The body widget owns the field; the caller keeps the pointer only to name it and connect it.
TextField* AccountFormPage::addField(const QString& hint, bool password) {
    auto* field = new TextField(hint, bodyWidget());
    if (password) field->setPassword(true);
    body()->addWidget(field);
    return field;
}

// Gives back two widgets, the field as the result and the countdown through the out parameter,
// which must point at a real variable. The countdown has no action yet, so the caller still has to
// call setSendAction on it.
TextField* AccountFormPage::addCodeField(CountDownView** countDown) {
    auto* row = new QWidget(bodyWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* field = new TextField(S::current().enter_code(), row);
    field->setObjectName(QStringLiteral("codeField"));
    // The stretch factor gives the field the width that the countdown leaves over.
    h->addWidget(field, 1);
    auto* cd = new CountDownView(row);
    cd->setObjectName(QStringLiteral("countDown"));
    h->addWidget(cd);
    body()->addWidget(row);
    *countDown = cd;
    return field;
}

// Call it once, after the last field. The stretch at its end takes up the spare height and keeps
// the form at the top of the page, and m_confirm is null until it has run.
void AccountFormPage::addConfirm(std::function<void()> submit) {
    body()->addSpacing(8);
    m_confirm = new PrimaryButton(S::current().confirm(), bodyWidget());
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setAccessibleName(S::current().confirm());
    // Wrapped once, outside the slot: wrapping inside it would give each click a throttle of its
    // own, and none would ever be held back.
    auto pressed = throttle(std::move(submit));
    connect(m_confirm, &QPushButton::clicked, this, [pressed] { pressed(); });
    body()->addWidget(m_confirm);
    body()->addStretch(1);
}

// ---- set account ----

SetAccountPage::SetAccountPage(SetAccountController* controller, QWidget* parent)
    : AccountFormPage(S::current().set_account(), parent) {
    const S s = S::current();
    setObjectName(QStringLiteral("setAccountPage"));
    auto c = guarded(controller);
    m_account = addField(s.enter_account());
    m_account->setObjectName(QStringLiteral("accountField"));
    connect(m_account, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->account = t;
    });
    // The raw pointer is used here, so the controller must not be null. The answer settles the
    // form for the life of the page: either the two password fields exist or the tip does, and the
    // pointers of the other variant stay null.
    if (controller->needsPassword()) {
        m_password = addField(s.enter_password(), true);
        m_password->setObjectName(QStringLiteral("passwordField"));
        connect(m_password, &TextField::textChanged, this, [c](const QString& t) {
            if (c) c->password = t;
        });
        m_again = addField(s.inputPwdAgain(), true);
        m_again->setObjectName(QStringLiteral("passwordAgainField"));
        connect(m_again, &TextField::textChanged, this, [c](const QString& t) {
            if (c) c->passwordAgain = t;
        });
    } else {
        m_tip = label(s.setAccountTip(), 13, QFont::Normal, kMuted, bodyWidget());
        m_tip->setObjectName(QStringLiteral("setAccountTip"));
        m_tip->setWordWrap(true);
        body()->addWidget(m_tip);
    }
    // The returned task is dropped on purpose. A QCoro coroutine runs on after its task object is
    // destroyed, and nothing on the page waits for the outcome; the controller moves to the result
    // screen itself.
    addConfirm([c] {
        if (c) c->clickBtn();
    });
    // Enter submits from whichever of the fields exist, not just the last; the password pair is
    // null in the tip variant, hence the test. Going through click() keeps the throttle in the
    // path.
    for (TextField* f : {m_account, m_password, m_again}) {
        if (f) connect(f, &TextField::submitted, m_confirm, &QPushButton::click);
    }
}

// ---- e-mail ----

SetEmailPage::SetEmailPage(SetEmailController* controller, QWidget* parent)
    : AccountFormPage(controller->isChange() ? S::current().change_email() : S::current().set_email(), parent) {
    // The base class has already asked the controller for isChange() to choose the title, so a
    // null controller is not allowed. After that the set and change forms are built alike.
    const S s = S::current();
    setObjectName(QStringLiteral("setEmailPage"));
    auto c = guarded(controller);
    m_email = addField(s.enter_email());
    m_email->setObjectName(QStringLiteral("emailField"));
    connect(m_email, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->email = t;
    });
    // Also fills m_countDown, so this has to come before setSendAction below.
    m_code = addCodeField(&m_countDown);
    connect(m_code, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->code = t;
    });
    // The task is returned, not dropped as in the confirm action, because the countdown needs its
    // bool. The guarded pointer is copied into requestCode, so the request refers to neither the
    // page nor the countdown.
    m_countDown->setSendAction([c] { return requestCode(c, &SetEmailController::sendVerifyCode); });
    addConfirm([c] {
        if (c) c->clickBtn();
    });
    // Only the code field is tied to the button; Enter in the e-mail field submits nothing.
    connect(m_code, &TextField::submitted, m_confirm, &QPushButton::click);
}

// ---- phone ----

SetMobilePage::SetMobilePage(SetMobileController* controller, QWidget* parent)
    : AccountFormPage(controller->isChange() ? S::current().change_phone() : S::current().set_phone(), parent) {
    const S s = S::current();
    setObjectName(QStringLiteral("setMobilePage"));
    auto c = guarded(controller);
    // Built by hand because addField puts a field straight into the column, with no place for the
    // prefix beside it.
    auto* row = new QWidget(bodyWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    // Only a label: controller->mobile receives the typed digits without the +86.
    auto* prefix = label(QStringLiteral("+86"), 15, QFont::DemiBold, kPrimary, row);
    prefix->setObjectName(QStringLiteral("countryPrefix"));
    h->addWidget(prefix);
    m_mobile = new TextField(s.enter_mobile(), row);
    m_mobile->setObjectName(QStringLiteral("mobileField"));
    // A hint to the input method, not a filter. Other characters can still arrive through
    // textChanged, so the value depends on the controller's own check.
    m_mobile->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    h->addWidget(m_mobile, 1);
    body()->addWidget(row);
    connect(m_mobile, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->mobile = t;
    });
    m_code = addCodeField(&m_countDown);
    connect(m_code, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->code = t;
    });
    m_countDown->setSendAction([c] { return requestCode(c, &SetMobileController::sendPhoneCode); });
    addConfirm([c] {
        if (c) c->clickBtn();
    });
    connect(m_code, &TextField::submitted, m_confirm, &QPushButton::click);
}

// ---- password ----

ChangePwdPage::ChangePwdPage(ChangePwdController* controller, QWidget* parent)
    : AccountFormPage(S::current().password_settings(), parent) {
    const S s = S::current();
    setObjectName(QStringLiteral("changePwdPage"));
    auto c = guarded(controller);
    auto* hint = label(s.password_min_8_chars(), 13, QFont::Normal, kMuted, bodyWidget());
    hint->setObjectName(QStringLiteral("passwordHint"));
    hint->setWordWrap(true);
    // The length rule is only displayed here. The page tests nothing and passes the text on as
    // typed.
    body()->addWidget(hint);
    m_password = addField(s.enter_password(), true);
    m_password->setObjectName(QStringLiteral("passwordField"));
    connect(m_password, &TextField::textChanged, this, [c](const QString& t) {
        if (c) c->password = t;
    });
    addConfirm([c] {
        if (c) c->clickChangePwd();
    });
    connect(m_password, &TextField::submitted, m_confirm, &QPushButton::click);
}

// ---- result ----

SetResultPage::SetResultPage(ResultType type, std::optional<QString> account, QWidget* parent)
    : AccountScaffold(S::current().text(ResultTypes::titleKey(type)), parent), m_type(type) {
    const S s = S::current();
    setObjectName(QStringLiteral("setResultPage"));
    // Overrides the scaffold's 16-pixel top margin and, on the next line, its spacing of 14,
    // because this page has a few centred items and no form.
    body()->setContentsMargins(24, 48, 24, 24);
    body()->setSpacing(16);
    body()->addWidget(new SuccessMark(bodyWidget()), 0, Qt::AlignHCenter);
    m_description = label(s.text(ResultTypes::descriptionKey(type)), 20, QFont::DemiBold, kText, bodyWidget());
    m_description->setObjectName(QStringLiteral("resultDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    body()->addWidget(m_description);
    // Only a newly set account name is shown back to the user. For the other types the account
    // argument is ignored and m_accountLine stays null.
    if (type == ResultType::setAccountSuccess) {
        m_accountLine = label(QStringLiteral("您的账号为：") + account.value_or(QString()), 15, QFont::Normal, kPrimary,
                              bodyWidget());
        m_accountLine->setObjectName(QStringLiteral("resultAccount"));
        m_accountLine->setAlignment(Qt::AlignCenter);
        // Lets the user select the name with the mouse and copy it.
        m_accountLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body()->addWidget(m_accountLine);
        auto* keep = label(QStringLiteral("可截图保存备忘"), 13, QFont::Normal, kMuted, bodyWidget());
        keep->setAlignment(Qt::AlignCenter);
        body()->addWidget(keep);
    }
    body()->addSpacing(12);
    auto* back = new PrimaryButton(QStringLiteral("返回"), bodyWidget());
    back->setObjectName(QStringLiteral("resultBack"));
    back->setAccessibleName(QStringLiteral("返回"));
    back->setMinimumWidth(200);
    connect(back, &QPushButton::clicked, this, [] { RouteUtils::pop(); });
    body()->addWidget(back, 0, Qt::AlignHCenter);
    body()->addStretch(1);
    m_back = back;
}
