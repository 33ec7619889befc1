// The sign-in, registration and recovery screens in both languages: every control on the
// keyboard's Tab chain carries its visible text (or its hint) as its name, and a picture of
// each screen is saved under <build>/screenshots/screens.
#include "login_fixture.h"

#include "app/pages/login/forget_controller.h"
#include "app/pages/login/forget_page.h"
#include "app/pages/login/login_controller.h"
#include "app/pages/login/login_page.h"
#include "app/pages/login/register_controller.h"
#include "app/pages/login/register_page.h"
#include "app/widgets/code_cells.h"
#include "app/widgets/tab_pages.h"
#include "common_widgets/text_field.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRegularExpression>

using namespace logintest;

namespace {

class LoginScreens : public LoginFixture, public ::testing::WithParamInterface<LangType> {
protected:
    QString lang() const { return GetParam() == LangType::en ? QStringLiteral("en") : QStringLiteral("zh_CN"); }
    void SetUp() override {
        LoginFixture::SetUp();
        AppLocale::setupLocale(LangTypes::locale(GetParam()));
        settle();
    }

    // Walks the Tab chain from the first control of page until it comes back; every stop
    // must be visible, inside page, and named.
    QStringList tabChain(QWidget* page, QWidget* first) {
        QStringList names;
        first->setFocus(Qt::TabFocusReason);
        settle();
        QWidget* start = QApplication::focusWidget();
        EXPECT_TRUE(start);
        QWidget* w = start;
        for (int i = 0; i < 60 && w; ++i) {
            EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
            const QString name = w->accessibleName();
            // The navigator around the page is not the page's business.
            if (!page->isAncestorOf(w)) {
                QTest::keyClick(w, Qt::Key_Tab);
                w = QApplication::focusWidget();
                if (w == start) break;
                continue;
            }
            EXPECT_FALSE(name.trimmed().isEmpty())
                << "unnamed " << w->metaObject()->className() << " '" << w->objectName().toStdString() << "' in "
                << (w->parentWidget() ? w->parentWidget()->metaObject()->className() : "-") << " '"
                << (w->parentWidget() ? w->parentWidget()->objectName().toStdString() : "") << "'";
            // Buttons with a word on them are named by it (the app bar's arrow is named "Back").
            if (auto* b = qobject_cast<QAbstractButton*>(w);
                b && b->text().contains(QRegularExpression(QStringLiteral("\\w")))) {
                EXPECT_EQ(name.trimmed(), b->text().trimmed());
            }
            if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->placeholderText().isEmpty()) {
                EXPECT_EQ(name, e->placeholderText());
            }
            names << name;
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            if (w == start) break;
        }
        return names;
    }
};

TEST_P(LoginScreens, SignIn) {
    const S s = S::current();
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    screenshot(m_nav, QStringLiteral("login_") + lang());
    const QStringList chain = tabChain(page, page->tabs()->tabBar()->button(0));
    for (const QString& expected : {s.account_login(), s.email_login(), s.enter_account(), s.enter_password(),
                                    s.login(), s.signUpNow(), s.forgetPwd()}) {
        EXPECT_TRUE(chain.contains(expected)) << expected.toStdString();
    }
    // The e-mail page's fields are not on the chain while the user-name page shows.
    EXPECT_FALSE(chain.contains(s.enter_email()));

    page->tabs()->tabBar()->button(1)->click();
    ASSERT_TRUE(waitFor([&] { return page->emailView()->isVisible(); }));
    screenshot(m_nav, QStringLiteral("login_email_") + lang());
    const QStringList emailChain = tabChain(page, page->tabs()->tabBar()->button(0));
    EXPECT_TRUE(emailChain.contains(s.enter_email()));
    EXPECT_FALSE(emailChain.contains(s.enter_account()));
}

TEST_P(LoginScreens, Register) {
    const S s = S::current();
    auto* page = open<RegisterDesktopPage>(QStringLiteral("/register"));
    ASSERT_TRUE(page);
    screenshot(m_nav, QStringLiteral("register_") + lang());
    const QStringList chain = tabChain(page, page->tabs()->tabBar()->button(0));
    for (const QString& expected : {s.account_register(), s.email_register(), s.enter_account(), s.enter_password(),
                                    s.invitation_code_optional(), s.agree_terms(), s.register_()}) {
        EXPECT_TRUE(chain.contains(expected)) << expected.toStdString();
    }
    page->tabs()->tabBar()->button(1)->click();
    ASSERT_TRUE(waitFor([&] { return page->emailView()->isVisible(); }));
    screenshot(m_nav, QStringLiteral("register_email_") + lang());
    const QStringList emailChain = tabChain(page, page->tabs()->tabBar()->button(0));
    for (const QString& expected : {s.enter_email(), s.enter_code(), s.get_code()}) {
        EXPECT_TRUE(emailChain.contains(expected)) << expected.toStdString();
    }
}

TEST_P(LoginScreens, PasswordRecoverySteps) {
    const S s = S::current();
    auto* page = open<ForgetPage>(QStringLiteral("/forget"));
    ASSERT_TRUE(page);
    EXPECT_GE(page->formColumn()->width(), 400);
    EXPECT_LE(page->formColumn()->width(), 600);
    screenshot(m_nav, QStringLiteral("forget_one_") + lang());
    EXPECT_TRUE(tabChain(page, page->emailField()).contains(s.continueBtn()));
    page->controller()->setupEmail(QStringLiteral("demo@velunar.test"));
    page->controller()->setStep(UserStep::two);
    settle();
    screenshot(m_nav, QStringLiteral("forget_two_") + lang());
    EXPECT_TRUE(tabChain(page, page->codeCells()).contains(s.enter_code()));
    page->controller()->setStep(UserStep::three);
    settle();
    screenshot(m_nav, QStringLiteral("forget_three_") + lang());
    // A narrow window keeps the column at 400, a wide one stops it at 600.
    m_nav->resize(1400, 760);
    settle();
    EXPECT_EQ(page->formColumn()->width(), 600);
}

INSTANTIATE_TEST_SUITE_P(Languages, LoginScreens, ::testing::Values(LangType::en, LangType::zhCN),
                         [](const auto& info) { return info.param == LangType::en ? "en" : "zh_CN"; });

}  // namespace
