/*
 * Declares the page and its two forms, which are separate widgets working on one shared
 * RegisterController. The page creates both forms and puts them into its TabPages; each form wires
 * its own fields to the controller in its constructor. The accessors hand out the inner widgets
 * without giving up ownership.
 */
#pragma once
// The in-app registration screen: app bar "Create a New Account", the tab bar (user name,
// e-mail) and the two forms with the terms line and "Sign Up".

#include <QPointer>
#include <QWidget>

class CodeField;
class PrimaryButton;
class QLabel;
class RegisterController;
class SimpleAppBar;
class TabPages;
class TermsLine;
class TextField;

// The user name form. The controller is used for wiring during construction and is not kept as a
// member.
class AccountRegisterView final : public QWidget {
    Q_OBJECT
public:
    explicit AccountRegisterView(RegisterController* controller, QWidget* parent = nullptr);
    TextField* account() const { return m_account; }
    TextField* password() const { return m_password; }
    TextField* inviteCode() const { return m_invite; }
    TermsLine* terms() const { return m_terms; }
    PrimaryButton* registerButton() const { return m_register; }

private:
    // Created with this view as parent, so Qt deletes these widgets with it.
    TextField* m_account;
    QLabel* m_pwdHint;
    TextField* m_password;
    TextField* m_invite;
    TermsLine* m_terms;
    PrimaryButton* m_register;
};

// The e-mail form: the same fields as the other one, with a code field and its hint added.
class EmailRegisterView final : public QWidget {
    Q_OBJECT
public:
    explicit EmailRegisterView(RegisterController* controller, QWidget* parent = nullptr);
    TextField* email() const { return m_email; }
    TextField* password() const { return m_password; }
    CodeField* code() const { return m_code; }
    QLabel* codeHint() const { return m_codeHint; }
    TextField* inviteCode() const { return m_invite; }
    TermsLine* terms() const { return m_terms; }
    PrimaryButton* registerButton() const { return m_register; }

private:
    TextField* m_email;
    QLabel* m_pwdHint;
    TextField* m_password;
    CodeField* m_code;
    // Shown only while the controller reports that a code was sent.
    QLabel* m_codeHint;
    TextField* m_invite;
    TermsLine* m_terms;
    PrimaryButton* m_register;
};

class RegisterDesktopPage final : public QWidget {
    Q_OBJECT
public:
    explicit RegisterDesktopPage(RegisterController* controller, QWidget* parent = nullptr);

    RegisterController* controller() const { return m_controller; }
    TabPages* tabs() const { return m_tabs; }
    AccountRegisterView* accountView() const { return m_accountView; }
    EmailRegisterView* emailView() const { return m_emailView; }

private:
    // Becomes null when the controller is destroyed, so controller() can return null.
    QPointer<RegisterController> m_controller;
    SimpleAppBar* m_appBar = nullptr;
    TabPages* m_tabs = nullptr;
    AccountRegisterView* m_accountView = nullptr;
    EmailRegisterView* m_emailView = nullptr;
};
