/*
 * Gives the account controllers their screens. A shared form base offers helpers that append
 * fields and a confirm button to the scaffold's body; the final form classes call them while
 * constructing and then expose the finished widgets through read-only accessors. The pages neither
 * own nor store the controller: text flows from a field to the controller as it is typed, through
 * connections made in the constructor. The result page stands outside the form base because it has
 * nothing to submit.
 */
#pragma once
// The identity and password forms ("/setAccount", "/setEmail", "/setMobile", "/changePwd")
// and the result screen ("/setResult").

#include "app/pages/account/account_settings_controllers.h"
#include "app/pages/account/account_widgets.h"

#include <QPointer>

// Forward declarations are enough, since only pointers to these types appear below.
class CountDownView;
class PrimaryButton;
class QLabel;
class QPushButton;
class TextField;

// What every form has: a title, fields, the confirm button (throttled; Enter in the last
// field presses it).
class AccountFormPage : public AccountScaffold {
    Q_OBJECT
public:
    using AccountScaffold::AccountScaffold;
    PrimaryButton* confirmButton() const { return m_confirm; }

protected:
    TextField* addField(const QString& hint, bool password = false);
    // A field with the countdown control at its right.
    TextField* addCodeField(CountDownView** countDown);
    void addConfirm(std::function<void()> submit);

    // Null until addConfirm has run. Like the other widget pointers here it does not own anything;
    // the Qt parent does.
    PrimaryButton* m_confirm = nullptr;
};

class SetAccountPage final : public AccountFormPage {
    Q_OBJECT
public:
    explicit SetAccountPage(SetAccountController* controller, QWidget* parent = nullptr);
    TextField* accountField() const { return m_account; }
    // Null when the controller needs no password, and so is passwordAgainField(). In that case
    // tip() is set, and otherwise tip() is the null one.
    TextField* passwordField() const { return m_password; }
    TextField* passwordAgainField() const { return m_again; }
    QLabel* tip() const { return m_tip; }

private:
    TextField* m_account = nullptr;
    TextField* m_password = nullptr;
    TextField* m_again = nullptr;
    QLabel* m_tip = nullptr;
};

// One class serves both setting and changing an address; the controller's isChange() alters only
// the title.
class SetEmailPage final : public AccountFormPage {
    Q_OBJECT
public:
    explicit SetEmailPage(SetEmailController* controller, QWidget* parent = nullptr);
    TextField* emailField() const { return m_email; }
    TextField* codeField() const { return m_code; }
    CountDownView* countDown() const { return m_countDown; }

private:
    TextField* m_email = nullptr;
    TextField* m_code = nullptr;
    CountDownView* m_countDown = nullptr;
};

class SetMobilePage final : public AccountFormPage {
    Q_OBJECT
public:
    explicit SetMobilePage(SetMobileController* controller, QWidget* parent = nullptr);
    // Holds the number as typed; the country prefix is a separate label in the same row.
    TextField* mobileField() const { return m_mobile; }
    TextField* codeField() const { return m_code; }
    CountDownView* countDown() const { return m_countDown; }

private:
    TextField* m_mobile = nullptr;
    TextField* m_code = nullptr;
    CountDownView* m_countDown = nullptr;
};

class ChangePwdPage final : public AccountFormPage {
    Q_OBJECT
public:
    explicit ChangePwdPage(ChangePwdController* controller, QWidget* parent = nullptr);
    TextField* passwordField() const { return m_password; }

private:
    TextField* m_password = nullptr;
};

// Takes plain values and no controller, so the form that led here may already be gone.
class SetResultPage final : public AccountScaffold {
    Q_OBJECT
public:
    SetResultPage(ResultType type, std::optional<QString> account, QWidget* parent = nullptr);
    ResultType type() const { return m_type; }
    QLabel* description() const { return m_description; }
    // Null for every type but setAccountSuccess, so test it before use.
    QLabel* accountLine() const { return m_accountLine; }
    QPushButton* backButton() const { return m_back; }

private:
    ResultType m_type;
    QLabel* m_description = nullptr;
    QLabel* m_accountLine = nullptr;
    QPushButton* m_back = nullptr;
};
