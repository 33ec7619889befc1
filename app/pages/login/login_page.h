#pragma once
// The sign-in screen: app bar "Sign In" with a back arrow, the tab bar (user name, e-mail)
// over pages that keep what was typed, each with its confirm block: "Sign In", then
// "Create Account" (web registration) and "Forgot Password?" ("/forget"). The SMS page is
// the third page, kept for phones; the desktop tab bar does not list it.

#include <QPointer>
#include <QWidget>

#include <functional>

class CodeField;
class LoginController;
class PrimaryButton;
class QLabel;
class QPushButton;
class SimpleAppBar;
class TabPages;
class TermsLine;
class TextField;

// "Sign In", the mobile page's terms, "Create Account", "Forgot Password?".
class ConfirmView final : public QWidget {
    Q_OBJECT
public:
    ConfirmView(LoginController* controller, bool mobile, std::function<void()> signIn, QWidget* parent = nullptr);

    PrimaryButton* loginButton() const { return m_login; }
    QPushButton* signUpButton() const { return m_signUp; }
    QPushButton* forgetButton() const { return m_forget; }
    TermsLine* terms() const { return m_terms; }

private:
    void retranslate();

    PrimaryButton* m_login = nullptr;
    QLabel* m_autoLogin = nullptr;
    TermsLine* m_terms = nullptr;
    QPushButton* m_signUp = nullptr;
    QPushButton* m_forget = nullptr;
};

class AccountView final : public QWidget {
    Q_OBJECT
public:
    explicit AccountView(LoginController* controller, QWidget* parent = nullptr);
    TextField* account() const { return m_account; }
    TextField* password() const { return m_password; }
    ConfirmView* confirm() const { return m_confirm; }

private:
    TextField* m_account;
    TextField* m_password;
    ConfirmView* m_confirm;
};

class EmailView final : public QWidget {
    Q_OBJECT
public:
    explicit EmailView(LoginController* controller, QWidget* parent = nullptr);
    TextField* email() const { return m_email; }
    TextField* password() const { return m_password; }
    ConfirmView* confirm() const { return m_confirm; }

private:
    TextField* m_email;
    TextField* m_password;
    ConfirmView* m_confirm;
};

class MobileView final : public QWidget {
    Q_OBJECT
public:
    explicit MobileView(LoginController* controller, QWidget* parent = nullptr);
    TextField* mobile() const { return m_mobile; }
    CodeField* code() const { return m_code; }
    ConfirmView* confirm() const { return m_confirm; }

private:
    TextField* m_mobile;
    CodeField* m_code;
    ConfirmView* m_confirm;
};

class LoginDesktopPage final : public QWidget {
    Q_OBJECT
public:
    explicit LoginDesktopPage(LoginController* controller, QWidget* parent = nullptr);

    LoginController* controller() const { return m_controller; }
    TabPages* tabs() const { return m_tabs; }
    AccountView* accountView() const { return m_accountView; }
    EmailView* emailView() const { return m_emailView; }
    MobileView* mobileView() const { return m_mobileView; }

private:
    QPointer<LoginController> m_controller;
    SimpleAppBar* m_appBar = nullptr;
    TabPages* m_tabs = nullptr;
    AccountView* m_accountView = nullptr;
    EmailView* m_emailView = nullptr;
    MobileView* m_mobileView = nullptr;
};
