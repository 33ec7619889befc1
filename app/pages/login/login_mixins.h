/*
 * Keeps what was typed into a form beside the coroutine that sends it. Text goes from a change
 * method into a member, through the checks into RequestManager, and the ResResult ends in
 * login::finishSignIn or, for a code request, as a bool for the code field. The mixins share no
 * state with each other. sendVerifyCode is the one flow that writes to its controller after the
 * request, and it does so through a QPointer.
 */
#pragma once
// The sign-in and registration forms, one mixin per form. Controller is the BaseController
// that mixes them in. Each change operation stores what the view reports; each flow drops
// keyboard focus, checks the fields in order (the first failure toasts and stops), sends
// the request and finishes through login::finishSignIn.
//
// Flows are coroutines: the controller may be gone when a request returns, so nothing of
// it is touched after a co_await (the fields are copied before). The request is started in
// a statement of its own and then awaited: GCC 12 may destroy argument temporaries of a
// call inside a co_await expression twice, which corrupts the shared text of the fields.

#include "app/app_utils/keyboard_utils.h"
#include "app/pages/login/login_flows.h"
#include "app/root/app_hooks.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

template <class Controller>
class AccountLoginMixin {
public:
    const QString& account() const { return m_account; }
    const QString& accountPwd() const { return m_accountPwd; }
    // A null string is stored as an empty one, so the member is never null, just as it starts out.
    void changeAccount(const QString& text) { m_account = text.isNull() ? QStringLiteral("") : text; }
    void changeAccountPwd(const QString& text) { m_accountPwd = text.isNull() ? QStringLiteral("") : text; }

    QCoro::Task<void> accountLogin() {
        login::unfocus();
        if (m_account.isEmpty()) {
            login::toast(login::kAccountEmpty);
            co_return;
        }
        // On false the flow ends without a toast of its own; the check has the password and
        // decides alone.
        if (!KeyboardUtils::checkPwd(m_accountPwd)) co_return;
        auto request = RequestManager::usernameLogin(m_account, m_accountPwd);
        const ResResult result = co_await std::move(request);
        // No fallback is passed, so a failure with an empty message shows no toast, unlike the
        // e-mail and phone logins, which then show kTimeout.
        login::finishSignIn(result);
    }

protected:
    // Protected and not virtual: a mixin cannot be deleted through a pointer to itself, only as
    // part of its controller, and so needs no virtual destructor.
    ~AccountLoginMixin() = default;

private:
    QString m_account = QStringLiteral("");
    QString m_accountPwd = QStringLiteral("");
};

template <class Controller>
class EmailLoginMixin {
public:
    const QString& email() const { return m_email; }
    const QString& emailPwd() const { return m_emailPwd; }
    void changeEmail(const QString& text) { m_email = text.isNull() ? QStringLiteral("") : text; }
    void changeEmailPwd(const QString& text) { m_emailPwd = text.isNull() ? QStringLiteral("") : text; }

    QCoro::Task<void> emailLogin() {
        login::unfocus();
        if (!KeyboardUtils::checkEmail(m_email)) co_return;
        if (!KeyboardUtils::checkPwd(m_emailPwd)) co_return;
        // Shown only after both checks have passed, so the early returns above leave no loading
        // box to close.
        login::showLoading();
        auto request = RequestManager::loginWithEmail(m_email, m_emailPwd);
        const ResResult result = co_await std::move(request);
        // Closed before finishSignIn, so the box is dismissed before the toast or the move to the
        // root page.
        login::dismissLoading();
        login::finishSignIn(result, login::kTimeout);
    }

protected:
    ~EmailLoginMixin() = default;

private:
    QString m_email = QStringLiteral("");
    QString m_emailPwd = QStringLiteral("");
};

// The SMS page: kept for phones; the desktop tab bar does not list it.
template <class Controller>
class MobileLoginMixin {
public:
    const QString& mobile() const { return m_mobile; }
    const QString& mobileCode() const { return m_mobileCode; }
    bool mobileAgreement() const { return m_mobileAgreement; }
    void changeMobile(const QString& text) { m_mobile = text.isNull() ? QStringLiteral("") : text; }
    // Stores the SMS code that phoneLogin sends, not a mode of the form.
    void changeMode(const QString& text) { m_mobileCode = text.isNull() ? QStringLiteral("") : text; }
    void changeMobileSelect(bool selected) { m_mobileAgreement = selected; }

    QCoro::Task<void> phoneLogin() {
        login::unfocus();
        // Only emptiness is checked: the backend knows which numbers it serves.
        if (m_mobile.isEmpty()) {
            login::toast(S::current().phoneCheck());
            co_return;
        }
        // The order decides which message appears. With a number typed, no code and the terms
        // unticked, only kCodeEmpty is shown and no request is sent; the terms are looked at once
        // the code is filled in.
        if (m_mobileCode.isEmpty()) {
            login::toast(login::kCodeEmpty);
            co_return;
        }
        if (!m_mobileAgreement) {
            login::toast(login::kReadTerms);
            co_return;
        }
        auto request = RequestManager::loginWithPhone(m_mobile, m_mobileCode);
        const ResResult result = co_await std::move(request);
        login::finishSignIn(result, login::kTimeout);
    }

    // The code field's "Get Code": true when a code went out.
    QCoro::Task<bool> sendPhoneCode() {
        // Needs the number alone. The code and the terms are not checked, because the user asks
        // for the code before the form is complete.
        if (m_mobile.isEmpty()) {
            login::toast(S::current().phoneCheck());
            co_return false;
        }
        auto request = RequestManager::sendPhoneCode(m_mobile);
        const ResResult result = co_await std::move(request);
        // The result is a local of the coroutine, so reading it here is fine even when the
        // controller has been destroyed meanwhile.
        if (!result.isSuccess()) login::toast(result.msg());
        co_return result.isSuccess();
    }

protected:
    ~MobileLoginMixin() = default;

private:
    QString m_mobile = QStringLiteral("");
    QString m_mobileCode = QStringLiteral("");
    // Starts as accepted and changes only through changeMobileSelect, so phoneLogin passes the
    // terms check until the view reports an untick.
    bool m_mobileAgreement = true;
};

// Uses the same member names as AccountLoginMixin, such as account() and changeAccount(). A
// controller that mixed in both would make unqualified calls to them ambiguous, so sign-in and
// registration need separate controllers or qualified calls.
template <class Controller>
class AccountRegisterMixin {
public:
    const QString& account() const { return m_account; }
    const QString& accountPwd() const { return m_accountPwd; }
    const QString& accountInviteCode() const { return m_accountInviteCode; }
    bool accountAgreement() const { return m_accountAgreement; }
    void changeAccount(const QString& text) { m_account = text.isNull() ? QStringLiteral("") : text; }
    void changeAccountPwd(const QString& text) { m_accountPwd = text.isNull() ? QStringLiteral("") : text; }
    void changeAccountInviteCode(const QString& text) {
        m_accountInviteCode = text.isNull() ? QStringLiteral("") : text;
    }
    void changeAccountSelect(bool selected) { m_accountAgreement = selected; }

    QCoro::Task<void> accountRegister() {
        login::unfocus();
        if (m_account.isEmpty()) {
            login::toast(S::current().accountNotEmpty());
            co_return;
        }
        if (!KeyboardUtils::checkPwd(m_accountPwd)) co_return;
        // Checked after the fields, so a user with an empty account or a rejected password hears
        // about that first.
        if (!m_accountAgreement) {
            login::toast(S::current().pleaseReadPrivacyPolicy());
            co_return;
        }
        // The invite code is optional: it is sent as typed, and an empty one does not stop the
        // flow.
        auto request = RequestManager::usernameReg(m_account, m_accountPwd, m_accountInviteCode);
        const ResResult result = co_await std::move(request);
        // The callback runs only on success and captures nothing, so it does not need the
        // controller, which may be gone by now. The empty fallback keeps a failure without a
        // message silent.
        login::finishSignIn(result, QString(), [] {
            AppHooks::log(QStringLiteral("sign_up"), {{QStringLiteral("method"), QStringLiteral("accountRegister")}});
        });
    }

protected:
    ~AccountRegisterMixin() = default;

private:
    QString m_account = QStringLiteral("");
    QString m_accountPwd = QStringLiteral("");
    QString m_accountInviteCode = QStringLiteral("");
    bool m_accountAgreement = true;
};

// Adds the code step to registration: sendVerifyCode asks for a code and emailRegister sends what
// was typed. The two are not tied together, since emailRegister checks that a code is present but
// not codeSent(). Its names overlap with those of EmailLoginMixin, with the same ambiguity if both
// were mixed in.
template <class Controller>
class EmailRegisterMixin {
public:
    // The listener id that sendVerifyCode notifies once a code has gone out; a view that depends
    // on codeSent() has to listen for it.
    static inline const QString kUpdateEmailVerifyDesc = QStringLiteral("updateEmailVerifyDesc");

    const QString& email() const { return m_email; }
    const QString& emailPwd() const { return m_emailPwd; }
    const QString& emailCode() const { return m_emailCode; }
    const QString& emailInviteCode() const { return m_emailInviteCode; }
    bool emailAgreement() const { return m_emailAgreement; }
    bool codeSent() const { return m_codeSent; }
    void changeEmail(const QString& text) { m_email = text.isNull() ? QStringLiteral("") : text; }
    void changeEmailPwd(const QString& text) { m_emailPwd = text.isNull() ? QStringLiteral("") : text; }
    void changeEmailCode(const QString& text) { m_emailCode = text.isNull() ? QStringLiteral("") : text; }
    void changeInviteCode(const QString& text) { m_emailInviteCode = text.isNull() ? QStringLiteral("") : text; }
    void changeEmailSelect(bool selected) { m_emailAgreement = selected; }

    QCoro::Task<void> emailRegister() {
        login::unfocus();
        if (!KeyboardUtils::checkEmail(m_email)) co_return;
        if (!KeyboardUtils::checkPwd(m_emailPwd)) co_return;
        if (m_emailCode.isEmpty()) {
            login::toast(S::current().codeNotEmpty());
            co_return;
        }
        if (!m_emailAgreement) {
            login::toast(S::current().pleaseReadPrivacyPolicy());
            co_return;
        }
        auto request = RequestManager::emailRegister(m_email, m_emailPwd, m_emailCode, m_emailInviteCode);
        const ResResult result = co_await std::move(request);
        login::finishSignIn(result, QString(), [] {
            AppHooks::log(QStringLiteral("sign_up"), {{QStringLiteral("method"), QStringLiteral("emailRegister")}});
        });
    }

    // The code field's "Get Code": true when a code went out.
    QCoro::Task<bool> sendVerifyCode() {
        login::unfocus();
        if (!KeyboardUtils::checkEmail(m_email)) co_return false;
        // The cast holds because Controller derives from this mixin, and QPointer requires it to
        // be a QObject. The pointer is taken before the await, as "this" may dangle afterwards.
        QPointer<Controller> self(static_cast<Controller*>(this));
        auto request = RequestManager::sendEmailRegisterCode(m_email);
        const ResResult result = co_await std::move(request);
        if (!result.isSuccess()) {
            login::toast(result.msg());
            co_return false;
        }
        if (self) {
            // Written through self and not through "this", which has not been checked. The cast
            // back to the mixin is needed because m_codeSent is private here and cannot be named
            // through Controller.
            static_cast<EmailRegisterMixin*>(self.data())->m_codeSent = true;
            // Notified after the flag is set, so a listener that reads codeSent() sees true.
            self->notifySingleListener(kUpdateEmailVerifyDesc);
        }
        // True even when the controller is gone: the answer is about the code, which was sent
        // either way.
        co_return true;
    }

protected:
    ~EmailRegisterMixin() = default;

private:
    QString m_email = QStringLiteral("");
    QString m_emailPwd = QStringLiteral("");
    QString m_emailCode = QStringLiteral("");
    QString m_emailInviteCode = QStringLiteral("");
    bool m_emailAgreement = true;
    // Turns true with the first successful send and stays true for the life of the controller,
    // also when a later send fails.
    bool m_codeSent = false;
};
