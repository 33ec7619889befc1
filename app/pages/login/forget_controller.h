#pragma once
// Password recovery ("/forget"): the e-mail address and a code sent there, the four-character
// code, then the new password, three steps on one screen. The code is checked by the backend
// only together with the new password.

#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>

enum class UserStep { one, two, three };

class BaseUserController : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateStepView = QStringLiteral("updateStepView");
    static inline const QString kUpdateEmail = QStringLiteral("updateEmail");
    static constexpr int kCodeLength = 4;

    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kUpdateStepView, kUpdateEmail}; }

    UserStep step() const { return m_step; }
    void setStep(UserStep step);

    const QString& email() const { return m_email; }
    const QString& code() const { return m_code; }
    const QString& password() const { return m_password; }
    const QString& passwordAgain() const { return m_passwordAgain; }

    void setupEmail(const QString& text);
    void changeCode(const QString& text) { m_code = text; }
    void changePassword(const QString& text) { m_password = text; }
    void changePasswordAgain(const QString& text) { m_passwordAgain = text; }

    // Step two: a code of exactly four characters moves on; anything else does nothing.
    void checkVerifyCode();
    // Different passwords → pwdNotSame; then the length rule. True when both pass.
    bool checkPwd();

private:
    UserStep m_step = UserStep::one;
    // Absent until typed; sent as empty texts.
    QString m_email;
    QString m_code;
    QString m_password;
    QString m_passwordAgain;
};

class ForgetController final : public BaseUserController {
    Q_OBJECT
public:
    using BaseUserController::BaseUserController;

    // Step one: asks for a code for the address; step two on success.
    QCoro::Task<void> sendVerifyCode();
    // Step three: sets the new password; the screen closes on success.
    QCoro::Task<void> setupUserPwd();
};
