/*
 * Builds the sign-in screen and wires it to LoginController. Text changes go straight into the
 * controller's mixins, while sign-in runs through login::submit, which throttles the flow and
 * detaches it. Each of the three form views ends in a ConfirmView that receives that submit
 * function and adds the ways to registration and recovery. The texts are set in AppLocale
 * callbacks, so widgets are created empty and named there. LoginDesktopPage puts the views into
 * one TabPages.
 */
#include "app/pages/login/login_page.h"

#include "app/pages/login/login_controller.h"
#include "app/pages/login/login_form.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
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

// Gives detach a Task<void> to run. The push is started in its own statement and then awaited, the
// same pattern as the requests in the login mixins.
QCoro::Task<void> openForget() {
    auto pushed = RouteUtils::push(QStringLiteral("/forget"));
    co_await std::move(pushed);
}

// The QPointer is taken by value, so it lives in the coroutine frame and not in the caller. A
// controller that is already gone counts as "no code sent".
QCoro::Task<bool> sendPhoneCode(QPointer<LoginController> c) {
    if (!c) co_return false;
    co_return co_await c->sendPhoneCode();
}

QVBoxLayout* pageColumn(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(14);
    return col;
}

}  // namespace

// The block under each form. Only with mobile set does it create the auto-login hint and the terms
// line; otherwise terms() returns null, and callers have to allow for that. signIn must not be
// empty, because the click calls it without a check.
ConfirmView::ConfirmView(LoginController* controller, bool mobile, std::function<void()> signIn, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("confirmView"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(12);
    m_login = new PrimaryButton(QString(), this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setMinimumHeight(44);
    col->addWidget(m_login);
    connect(m_login, &QPushButton::clicked, this, [signIn] { signIn(); });
    if (mobile) {
        m_autoLogin = login::hintLabel(this);
        col->addWidget(m_autoLogin);
        m_terms = new TermsLine(this);
        col->addWidget(m_terms);
        QPointer<LoginController> c(controller);
        // The view is the context, so the connection ends with it. The controller may go first,
        // which is why it is held in a QPointer and tested on each toggle.
        connect(m_terms, &TermsLine::toggled, this, [c](bool on) {
            if (c) c->changeMobileSelect(on);
        });
    }
    col->addSpacing(18);
    m_signUp = login::outlineButton(this);
    m_signUp->setObjectName(QStringLiteral("signUpButton"));
    col->addWidget(m_signUp);
    m_forget = login::textButton(this);
    m_forget->setObjectName(QStringLiteral("forgetButton"));
    col->addWidget(m_forget, 0, Qt::AlignHCenter);

    QPointer<LoginController> c(controller);
    // Focus is dropped even when the controller is gone; only opening the registration page
    // depends on it.
    auto signUp = throttle([c] {
        login::unfocus();
        if (c) c->signUpNow();
    });
    connect(m_signUp, &QPushButton::clicked, this, [signUp] { signUp(); });
    auto forget = throttle([] {
        login::unfocus();
        // The click handler cannot wait for the page, so the push runs detached, and the text
        // given here names it in the log if it throws.
        login::detach(openForget(), "open /forget");
    });
    connect(m_forget, &QPushButton::clicked, this, [forget] { forget(); });
    // Comes last because retranslate uses the buttons created above, which have no text until it
    // runs.
    AppLocale::bind(this, [this] { retranslate(); });
}

void ConfirmView::retranslate() {
    const S s = S::current();
    login::setButtonText(m_login, s.login());
    // Null on the account and e-mail pages, which are built without the mobile part.
    if (m_autoLogin) m_autoLogin->setText(s.unregister_phone_auto_login());
    login::setButtonText(m_signUp, s.signUpNow());
    login::setButtonText(m_forget, s.forgetPwd());
}

AccountView::AccountView(LoginController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountView"));
    auto* col = pageColumn(this);
    m_account = new TextField(QString(), this);
    m_account->setObjectName(QStringLiteral("accountField"));
    m_password = new TextField(QString(), this);
    m_password->setObjectName(QStringLiteral("accountPasswordField"));
    m_password->setPassword(true);
    // One function serves both the button and Enter in the password field, so both go through a
    // throttled, detached accountLogin and neither calls the controller directly.
    const auto submit = login::submit(controller, &LoginController::accountLogin, "accountLogin");
    m_confirm = new ConfirmView(controller, false, submit, this);
    col->addWidget(m_account);
    col->addWidget(m_password);
    col->addWidget(m_confirm);
    col->addStretch(1);
    // The controller is the context object, so Qt drops the connection when it is destroyed and
    // the raw pointer in the lambda is not used after that. It must not be null when the view is
    // built.
    connect(m_account, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeAccount(t); });
    connect(m_password, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeAccountPwd(t); });
    connect(m_password, &TextField::submitted, this, [submit] { submit(); });
    AppLocale::bind(this, [this] {
        const S s = S::current();
        m_account->setHint(s.enter_account());
        m_password->setHint(s.enter_password());
    });
}

EmailView::EmailView(LoginController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emailView"));
    auto* col = pageColumn(this);
    m_email = new TextField(QString(), this);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_password = new TextField(QString(), this);
    m_password->setObjectName(QStringLiteral("emailPasswordField"));
    m_password->setPassword(true);
    // Differs from the account page in its flow: emailLogin checks the address format and shows
    // its own loading box.
    const auto submit = login::submit(controller, &LoginController::emailLogin, "emailLogin");
    m_confirm = new ConfirmView(controller, false, submit, this);
    col->addWidget(m_email);
    col->addWidget(m_password);
    col->addWidget(m_confirm);
    col->addStretch(1);
    connect(m_email, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeEmail(t); });
    connect(m_password, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeEmailPwd(t); });
    connect(m_password, &TextField::submitted, this, [submit] { submit(); });
    AppLocale::bind(this, [this] {
        const S s = S::current();
        m_email->setHint(s.enter_email());
        m_password->setHint(s.enter_password());
    });
}

MobileView::MobileView(LoginController* controller, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mobileView"));
    auto* col = pageColumn(this);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(8);
    // The prefix is for display only. Typing 138 stores "138" in the controller, not "+86138". The
    // accessible name leaves out the flag, so a screen reader gets just the number.
    auto* prefix = new QLabel(QStringLiteral("\U0001F1E8\U0001F1F3 +86"), this);
    prefix->setAccessibleName(QStringLiteral("+86"));
    numberRow->addWidget(prefix);
    m_mobile = new TextField(QString(), this);
    m_mobile->setObjectName(QStringLiteral("mobileField"));
    // Guides on-screen keyboards only; it does not filter what is typed or pasted.
    m_mobile->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    numberRow->addWidget(m_mobile, 1);
    col->addLayout(numberRow);
    m_code = new CodeField(QString(), this);
    QPointer<LoginController> c(controller);
    // The action runs later, when a code is asked for, so it holds a QPointer and leaves the null
    // test to sendPhoneCode.
    m_code->setSendAction([c] { return sendPhoneCode(c); });
    col->addWidget(m_code);
    // Reaches the flow through the confirm button alone; unlike the password fields, the code
    // field has no connection that submits on Enter.
    const auto submit = login::submit(controller, &LoginController::phoneLogin, "phoneLogin");
    m_confirm = new ConfirmView(controller, true, submit, this);
    col->addWidget(m_confirm);
    col->addStretch(1);
    connect(m_mobile, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changeMobile(t); });
    connect(m_code, &CodeField::textChanged, controller, [controller](const QString& t) { controller->changeMode(t); });
    AppLocale::bind(this, [this] {
        const S s = S::current();
        m_mobile->setHint(s.enter_mobile());
        m_code->setHint(s.enter_code());
    });
}

LoginDesktopPage::LoginDesktopPage(LoginController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("loginPage"));
    // The background is painted from the palette's Window colour, so this and the white set below
    // work together.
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

    m_accountView = new AccountView(controller);
    m_emailView = new EmailView(controller);
    m_mobileView = new MobileView(controller);
    // The order has to match tabTitles(): index 0 is the account page and 1 the e-mail page. There
    // are three pages but two titles, so index 2, the mobile page, has none.
    m_tabs = new TabPages(controller->tabTitles(), QList<QWidget*>{m_accountView, m_emailView, m_mobileView});
    // m_tabs is created without a parent; adding it to the layout makes it a child of the form
    // column, which then owns it.
    column->addWidget(m_tabs);
    column->addStretch(1);
    m_tabs->bind(controller);
    AppLocale::bind(this, [this] {
        m_appBar->setTitle(S::current().login());
        // A language change can arrive after the controller is gone. The app bar is still
        // translated then, and the tabs keep their last titles.
        if (m_controller) m_tabs->setTitles(m_controller->tabTitles());
    });
}
