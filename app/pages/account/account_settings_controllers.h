#pragma once
// The controllers of the forms that set or change an identity or the password. Each checks its
// input in a fixed order (a failed check toasts and sends nothing), submits, and on success
// replaces its screen with "/setResult", so the result's back button returns to the screen
// that opened the form.

#include "app/pages/account/account_ui.h"
#include "app/pages/account/result_type.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

// Shared by the four forms: the screen actions.
class AccountFormController : public BaseController {
    Q_OBJECT
public:
    explicit AccountFormController(std::optional<AccountUi> ui, QObject* parent = nullptr);
    const AccountUi& ui() const { return m_ui; }

protected:
    void clearFocus() const;
    // The result screen in place of this one.
    void showResult(ResultType type, std::optional<QString> account = std::nullopt) const;
    // Submits are not sent twice while one is under way.
    bool m_busy = false;

private:
    AccountUi m_ui;
};

class SetAccountController final : public AccountFormController {
    Q_OBJECT
public:
    explicit SetAccountController(std::optional<AccountUi> ui = std::nullopt, QObject* parent = nullptr);

    QString account;
    QString password;
    QString passwordAgain;

    // The stored record's "passwd" is exactly "0": the account has no password of its own yet.
    bool needsPassword() const { return m_needsPassword; }
    static bool needsPasswordNow();

    QCoro::Task<void> clickBtn();

private:
    bool m_needsPassword;
};

class SetEmailController final : public AccountFormController {
    Q_OBJECT
public:
    static inline const QString kAnalyticsEvent = QStringLiteral("set_email");

    // arguments: the route's; {"isChange": true} for the change form.
    explicit SetEmailController(const QVariant& arguments = {}, std::optional<AccountUi> ui = std::nullopt,
                                QObject* parent = nullptr);

    bool isChange() const { return m_isChange; }
    QString email;
    QString code;

    QCoro::Task<void> clickBtn();
    // The code field's countdown: true when a code is on its way.
    QCoro::Task<bool> sendVerifyCode();

private:
    bool m_isChange;
};

class SetMobileController final : public AccountFormController {
    Q_OBJECT
public:
    static inline const QString kAnalyticsEvent = QStringLiteral("set_phone");

    explicit SetMobileController(const QVariant& arguments = {}, std::optional<AccountUi> ui = std::nullopt,
                                 QObject* parent = nullptr);

    bool isChange() const { return m_isChange; }
    QString mobile;
    QString code;

    QCoro::Task<void> clickBtn();
    QCoro::Task<bool> sendPhoneCode();

private:
    bool m_isChange;
};

class ChangePwdController final : public AccountFormController {
    Q_OBJECT
public:
    explicit ChangePwdController(std::optional<AccountUi> ui = std::nullopt, QObject* parent = nullptr);

    QString password;

    QCoro::Task<void> clickChangePwd();
};
