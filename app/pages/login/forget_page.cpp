/*
 * Shows password recovery as three stacked pages driven by the controller's step. Typing flows
 * from the fields into the controller, and buttons or Enter start its actions. When the controller
 * notifies, showStep() picks the page and retranslate() rewrites the texts. The page never
 * advances by itself, so what is visible follows from ForgetController::step().
 */
#include "app/pages/login/forget_page.h"

#include "app/pages/login/forget_controller.h"
#include "app/pages/login/login_form.h"
#include "app/router/placeholder_page.h"
#include "app/widgets/code_cells.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

ForgetPage::ForgetPage(ForgetController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("forgetPage"));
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
    QVBoxLayout* column = login::centredColumn(this, outer, 400, 600);
    // The layout's parent widget is the container that holds the centred column.
    m_column = column->parentWidget();
    m_steps = new QStackedWidget;
    column->addWidget(m_steps);
    column->addStretch(1);

    // Page i is stack index i and must match the numeric value of UserStep: one is 0, two is 1,
    // three is 2. Only the object names count from 1, so index 0 is "step1". Widgets are created
    // without text, which retranslate() supplies.
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("step%1").arg(i + 1));
        auto* col = new QVBoxLayout(page);
        col->setContentsMargins(0, 24, 0, 0);
        col->setSpacing(16);
        m_title[i] = login::titleLabel(page, 32);
        m_text[i] = login::hintLabel(page);
        col->addWidget(m_title[i]);
        col->addWidget(m_text[i]);
        col->addSpacing(8);
        switch (i) {
        case 0:
            m_email = new TextField(QString(), page);
            m_email->setObjectName(QStringLiteral("emailField"));
            m_accept = login::hintLabel(page);
            col->addWidget(m_email);
            col->addWidget(m_accept);
            break;
        case 1:
            // The cell count comes from the same constant that checkVerifyCode() compares with, so
            // a full row of cells is what lets the user move on.
            m_code = new CodeCells(QString(), BaseUserController::kCodeLength, page);
            col->addWidget(m_code, 0, Qt::AlignLeft);
            break;
        default:
            m_password = new TextField(QString(), page);
            m_password->setObjectName(QStringLiteral("passwordField"));
            m_password->setPassword(true);
            m_passwordAgain = new TextField(QString(), page);
            m_passwordAgain->setObjectName(QStringLiteral("passwordAgainField"));
            m_passwordAgain->setPassword(true);
            col->addWidget(m_password);
            col->addWidget(m_passwordAgain);
            break;
        }
        col->addSpacing(8);
        m_continue[i] = new PrimaryButton(QString(), page);
        m_continue[i]->setObjectName(QStringLiteral("continueButton%1").arg(i + 1));
        m_continue[i]->setMinimumHeight(44);
        col->addWidget(m_continue[i]);
        col->addStretch(1);
        m_steps->addWidget(page);
    }

    // The controller is the context object of these four connections, so Qt removes them when it
    // is destroyed and the raw pointer in the lambdas is not used afterwards.
    connect(m_email, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->setupEmail(t); });
    connect(m_code, &QLineEdit::textChanged, controller, [controller](const QString& t) { controller->changeCode(t); });
    connect(m_password, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changePassword(t); });
    connect(m_passwordAgain, &TextField::textChanged, controller,
            [controller](const QString& t) { controller->changePasswordAgain(t); });

    // The button and the Enter key of a step start the same wrapped action, so both take the same
    // path. For the passwords, Enter submits from the second field.
    const auto sendCode = login::submit(controller, &ForgetController::sendVerifyCode, "sendEmailForgetCode");
    const auto setPwd = login::submit(controller, &ForgetController::setupUserPwd, "emailResetPwd");
    // Step two sends nothing, so it is not throttled: a fourth digit and Continue must work at once.
    QPointer<ForgetController> c(controller);
    const auto checkCode = [c] {
        if (c) c->checkVerifyCode();
    };
    connect(m_continue[0], &QPushButton::clicked, this, [sendCode] { sendCode(); });
    connect(m_email, &TextField::submitted, this, [sendCode] { sendCode(); });
    connect(m_continue[1], &QPushButton::clicked, this, checkCode);
    connect(m_code, &QLineEdit::returnPressed, this, checkCode);
    connect(m_continue[2], &QPushButton::clicked, this, [setPwd] { setPwd(); });
    connect(m_passwordAgain, &TextField::submitted, this, [setPwd] { setPwd(); });

    // The e-mail address is part of the step-two text, so a notification has to refresh the texts
    // as well as the step.
    controller->addListener(this, [this] {
        showStep();
        retranslate();
    });
    AppLocale::bind(this, [this] { retranslate(); });
    // A new controller is at step one and the stack already shows index 0, so this normally
    // returns early and takes no focus; it matters when the controller is already further on.
    showStep();
}

// Counts from 0, so the code step is 1.
int ForgetPage::visibleStep() const {
    return m_steps->currentIndex();
}

void ForgetPage::showStep() {
    if (!m_controller) return;
    const int index = int(m_controller->step());
    // Notifications also come while the address is being typed. Returning here keeps them from
    // moving the focus; only a real step change, such as 0 to 1 after the code was sent, goes on.
    if (index == m_steps->currentIndex()) return;
    m_steps->setCurrentIndex(index);
    // The new step's field takes the keyboard.
    QWidget* first = index == 0   ? static_cast<QWidget*>(m_email)
                     : index == 1 ? static_cast<QWidget*>(m_code)
                                  : static_cast<QWidget*>(m_password);
    first->setFocus(Qt::OtherFocusReason);
}

void ForgetPage::retranslate() {
    const S s = S::current();
    m_title[0]->setText(s.forgetPwdTitle());
    m_text[0]->setText(s.pleaseInputEmail());
    m_email->setHint(s.enter_email());
    m_accept->setText(s.continueAccept());
    m_title[1]->setText(s.emailVerify());
    // Reads the address from the controller each time, so the text names the one last typed;
    // without a controller it is filled with an empty string.
    m_text[1]->setText(s.pleaseInputVerifyCode(m_controller ? m_controller->email() : QString()));
    m_code->setHint(s.enter_code());
    m_title[2]->setText(s.setupPwd());
    m_text[2]->setText(s.pwdLimit());
    m_password->setHint(s.enter_password());
    m_passwordAgain->setHint(s.enter_password());
    for (PrimaryButton* b : m_continue) login::setButtonText(b, s.continueBtn());
    // Runs after the titles are set because it copies their text; done earlier, it would announce
    // the previous language.
    for (QLabel* l : m_title) l->setAccessibleName(l->text());
}
