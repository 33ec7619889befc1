/*
 * Holds the recovery form's values and moves it through its steps. sendVerifyCode() leads from one
 * to two, checkVerifyCode() from two to three, and setupUserPwd() sends address, password and code
 * together before closing the screen. Both requests are coroutines that the controller may not
 * outlive, so after the co_await they reach it only through a QPointer.
 */
#include "app/pages/login/forget_controller.h"

#include "app/app_utils/keyboard_utils.h"
#include "app/pages/login/login_flows.h"
#include "app/router/route_utils.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"

#include <QPointer>

void BaseUserController::setStep(UserStep step) {
    m_step = step;
    notifySingleListener(kUpdateStepView);
}

void BaseUserController::setupEmail(const QString& text) {
    m_email = text;
    notifySingleListener(kUpdateEmail);
}

void BaseUserController::checkVerifyCode() {
    if (m_code.size() == kCodeLength) setStep(UserStep::three);
}

bool BaseUserController::checkPwd() {
    // Compared first, so a mismatch shows its own toast and the length rule is not reached.
    if (m_password != m_passwordAgain) {
        login::toast(S::current().pwdNotSame());
        return false;
    }
    return KeyboardUtils::checkPwd(m_password);
}

QCoro::Task<void> ForgetController::sendVerifyCode() {
    login::unfocus();
    if (!KeyboardUtils::checkEmail(email())) co_return;
    QPointer<ForgetController> self(this);
    // A null string, meaning nothing was typed, is replaced by an empty one.
    auto request = RequestManager::sendEmailForgetCode(email().isNull() ? QStringLiteral("") : email());
    const ResResult result = co_await std::move(request);
    if (!result.isSuccess()) {
        login::toast(result.msg());
        co_return;
    }
    if (!self) co_return;
    self->setStep(UserStep::two);
}

QCoro::Task<void> ForgetController::setupUserPwd() {
    login::unfocus();
    if (!checkPwd()) co_return;
    const auto orEmpty = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    QPointer<ForgetController> self(this);
    auto request = RequestManager::emailResetPwd(orEmpty(email()), orEmpty(password()), orEmpty(code()));
    const ResResult result = co_await std::move(request);
    if (!result.isSuccess()) {
        // The user stays on this step and can correct the passwords.
        login::toast(result.msg());
        co_return;
    }
    // Back to whatever opened the screen (the sign-in form, as it was).
    if (self) RouteUtils::pop();
}
