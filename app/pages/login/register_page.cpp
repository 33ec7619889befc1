/*
 * Builds the two registration forms and the page that shows them under a tab bar. Typed text and
 * terms ticks go straight to the controller through its change methods, so a click on the button
 * reads no widget and just starts accountRegister() or emailRegister(). In the other direction,
 * the e-mail form listens to the controller to know when to show its junk-mail hint. Hints, labels
 * and button texts are set in the AppLocale::bind callbacks, since the widgets are created with
 * empty strings.
 */
#include "app/pages/login/register_page.h"

#include "app/pages/login/login_form.h"
#include "app/pages/login/register_controller.h"
#include "app/router/placeholder_page.h"
#include "app/widgets/code_field.h"
#include "app/widgets/tab_pages.h"
#include "app/widgets/terms_line.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A free coroutine taking the QPointer by value, so the pointer lives in the coroutine's own frame
// for as long as the send takes. A controller that is already gone counts as "not sent".
QCoro::Task<bool> sendEmailCode(QPointer<RegisterController> c) {
    if (!c) co_return false;
    co_return co_await c->sendVerifyCode();
}

// The layout is installed on the page by its constructor, so callers only add widgets to it.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(12);
    return col;
}

// The button has no text until the form's locale callback sets it. Both forms use the same object
// name, so a lookup by name has to start from the view that is meant.
PrimaryButton* makeRegisterButton(QWidget* parent) {
    auto* b = new PrimaryButton(QString(), parent);
    b->setObjectName(QStringLiteral("registerButton"));
    b->setMinimumHeight(44);
    return b;
}

}  // namespace

AccountRegisterView::AccountRegisterView(RegisterController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountRegisterView"));
    auto* col = pageColumn(this);
    m_account = new TextField(QString(), this);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_pwdHint = login::hintLabel(this, true);
    m_password = new TextField(QString(), this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPassword(true);
    m_invite = new TextField(QString(), this);
    m_invite->setObjectName(QStringLiteral("inviteField"));
    m_terms = new TermsLine(this);
    m_register = makeRegisterButton(this);
    // The casts give the braced list a single element type, which the range-for needs. The list
    // order is the order on screen and matches the order of creation, which Qt uses for Tab focus.
    for (QWidget* w : {static_cast<QWidget*>(m_account), static_cast<QWidget*>(m_pwdHint),
                       static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_invite)})
        col->addWidget(w);
    col->addSpacing(6);
    col->addWidget(m_terms);
    col->addWidget(m_register);
    // Takes the spare height, so the form stays at the top instead of spreading out.
    col->addStretch(1);

    // The controller is also the context object of the connection: Qt drops the connection when
    // the controller is destroyed, so the raw pointer captured here is not used afterwards. The
    // other field and terms connections in both forms rely on the same rule.
    connect(m_account, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeAccount(t); });
    connect(m_password, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeAccountPwd(t); });
    connect(m_invite, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeAccountInviteCode(t); });
    connect(m_terms, &TermsLine::toggled, controller, [controller](bool on) { controller->changeAccountSelect(on); });
    const auto submit = login::submit(controller, &RegisterController::accountRegister, "accountRegister");
    // The handler holds its own copy of submit, because the local one ends with this constructor.
    connect(m_register, &QPushButton::clicked, this, [submit] { submit(); });
    // A text added to this form belongs in this callback; set elsewhere, it would keep the old
    // language after a switch.
    AppLocale::bind(this, [this] {
        const S s = S::current();
        m_account->setHint(s.enter_account());
        m_pwdHint->setText(s.password_min_8_chars());
        m_password->setHint(s.enter_password());
        m_invite->setHint(s.invitation_code_optional());
        login::setButtonText(m_register, s.register_());
    });
}

EmailRegisterView::EmailRegisterView(RegisterController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emailRegisterView"));
    auto* col = pageColumn(this);
    m_email = new TextField(QString(), this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_pwdHint = login::hintLabel(this, true);
    m_password = new TextField(QString(), this);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPassword(true);
    m_code = new CodeField(QString(), this);
    // The send action is kept by the code field and can run long after this constructor, so it
    // holds a QPointer that turns null with the controller, not the raw pointer.
    QPointer<RegisterController> c(controller);
    m_code->setSendAction([c] { return sendEmailCode(c); });
    m_codeHint = login::hintLabel(this, true);
    // A code may already have been sent before this view is built; the listener below only reacts
    // to later changes.
    m_codeHint->setVisible(controller->codeSent());
    m_invite = new TextField(QString(), this);
    m_invite->setObjectName(QStringLiteral("inviteField"));
    m_terms = new TermsLine(this);
    m_register = makeRegisterButton(this);
    for (QWidget* w :
         {static_cast<QWidget*>(m_email), static_cast<QWidget*>(m_pwdHint), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_code), static_cast<QWidget*>(m_codeHint), static_cast<QWidget*>(m_invite)})
        col->addWidget(w);
    col->addSpacing(6);
    col->addWidget(m_terms);
    col->addWidget(m_register);
    col->addStretch(1);

    // These setters differ from those of the user name form, down to the invitation code
    // (changeInviteCode, not changeAccountInviteCode). Swapping one would feed the other form's
    // registration.
    connect(m_email, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeEmail(t); });
    connect(m_password, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeEmailPwd(t); });
    connect(m_code, &CodeField::textChanged, controller,
            [controller](const QString& t) { controller->changeEmailCode(t); });
    connect(m_invite, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeInviteCode(t); });
    connect(m_terms, &TermsLine::toggled, controller, [controller](bool on) { controller->changeEmailSelect(on); });
    const auto submit = login::submit(controller, &RegisterController::emailRegister, "emailRegister");
    connect(m_register, &QPushButton::clicked, this, [submit] { submit(); });
    // The junk-mail hint appears once a code went out.
    int seen = controller->getMultiIdValue({RegisterController::kUpdateEmailVerifyDesc});
    // The listener can also run for other notifications, such as a tab change, so it compares the
    // value of its own id with the last one seen. With seen at 3, a call that still reads 3 does
    // nothing; one that reads 4 stores 4 and updates the hint. The lambda is mutable because it
    // carries seen from call to call.
    controller->addListener(this, [this, c, seen]() mutable {
        if (!c) return;
        const int now = c->getMultiIdValue({RegisterController::kUpdateEmailVerifyDesc});
        if (now == seen) return;
        seen = now;
        m_codeHint->setVisible(c->codeSent());
    });
    AppLocale::bind(this, [this] {
        const S s = S::current();
        m_email->setHint(s.enter_email());
        m_pwdHint->setText(s.password_min_8_chars());
        m_password->setHint(s.enter_password());
        m_code->setHint(s.enter_code());
        m_codeHint->setText(s.emailAlert());
        m_invite->setHint(s.invitation_code_optional());
        login::setButtonText(m_register, s.register_());
    });
}

// The controller must not be null: both forms connect to it and tabTitles() is read from it during
// construction. The QPointer member only covers its destruction later on.
RegisterDesktopPage::RegisterDesktopPage(RegisterController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("registerPage"));
    // A plain QWidget does not fill its own background; with this flag it paints the palette's
    // Window colour, set to white below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    login::installUnfocus();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new SimpleAppBar(QString(), this);
    outer->addWidget(m_appBar);
    QVBoxLayout* column = login::centredColumn(this, outer, 320, 440);
    m_accountView = new AccountRegisterView(controller);
    m_emailView = new EmailRegisterView(controller);
    // Titles and pages are matched by position: tabTitles() returns user name first and e-mail
    // second, so the views must be listed in that order.
    m_tabs = new TabPages(controller->tabTitles(), QList<QWidget*>{m_accountView, m_emailView});
    column->addWidget(m_tabs);
    column->addStretch(1);
    m_tabs->bind(controller);
    AppLocale::bind(this, [this] {
        m_appBar->setTitle(S::current().newAccountRegister());
        // The language can change after the controller is gone; the titles then stay as they are.
        if (m_controller) m_tabs->setTitles(m_controller->tabTitles());
    });
}
