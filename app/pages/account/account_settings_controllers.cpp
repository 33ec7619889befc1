/*
 * Runs the account forms: each submit checks its input, sends one request and, on success,
 * replaces the form with the shared result screen. Failed checks and failed requests leave the
 * form in place, with a toast for the empty-field, mismatch and server errors handled here. A
 * submit is a coroutine that may outlive its controller, so each one holds a QPointer to itself
 * and checks it after the await before touching a member. The busy flag is raised only once the
 * input has passed, and a scope object lowers it on every exit.
 */
#include "app/pages/account/account_settings_controllers.h"

#include "app/app_utils/keyboard_utils.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/root/app_hooks.h"
#include "app/router/route_args.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/toast_presenter.h"

#include <QPointer>

namespace {

// Fixed texts, the same in every language.
const QString kEmailCodeEmpty = QStringLiteral("请输入验证吗");
const QString kPhoneCodeEmpty = QStringLiteral("验证码不能为空");

// Clears the busy flag however the submit ends.
class BusyScope {
public:
    // The flag is a member of the owner, so the raw pointer to it is valid only as long as the
    // owner lives; the QPointer tracks that.
    BusyScope(QPointer<AccountFormController> owner, bool& flag) : m_owner(std::move(owner)), m_flag(&flag) {
        *m_flag = true;
    }
    ~BusyScope() {
        // The controller may have been destroyed during the await. The QPointer is then null and
        // the write is skipped, since the flag's memory went with it.
        if (m_owner) *m_flag = false;
    }
    // A copy would lower the flag when it ends, while the request of the original is still
    // running.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<AccountFormController> m_owner;
    bool* m_flag;
};

}  // namespace

// Without a given AccountUi the standard one is used; passing one replaces the whole set of hooks,
// not single ones.
AccountFormController::AccountFormController(std::optional<AccountUi> ui, QObject* parent)
    : BaseController(parent), m_ui(ui ? std::move(*ui) : AccountUi::standard()) {}

void AccountFormController::clearFocus() const {
    // This hook is optional and skipped when empty, whereas replace in showResult is called
    // untested and has to be set.
    if (m_ui.clearFocus) m_ui.clearFocus();
}

void AccountFormController::showResult(ResultType type, std::optional<QString> account) const {
    QVariantMap args{{QStringLiteral("type"), ResultTypes::name(type)}};
    // "account" is added only when given; of the forms here, only the account-name one passes it.
    if (account) args.insert(QStringLiteral("account"), *account);
    m_ui.replace(QStringLiteral("/setResult"), args);
}

// ---- set account ----

SetAccountController::SetAccountController(std::optional<AccountUi> ui, QObject* parent)
    : AccountFormController(std::move(ui), parent), m_needsPassword(needsPasswordNow()) {}

// Only a stored passwd of exactly "0" asks for a password. With no stored user, no passwd or any
// other text the answer is false. It is taken once, in the constructor, so the form's rules do not
// change while it is open.
bool SetAccountController::needsPasswordNow() {
    const auto info = UserInfoStorage::loadUserInfo();
    return info && info->passwd && *info->passwd == QLatin1String("0");
}

QCoro::Task<void> SetAccountController::clickBtn() {
    // Drops a second click while a request is pending. Nothing suspends between this test and the
    // BusyScope below, so two submits cannot both get past it.
    if (m_busy) co_return;
    clearFocus();
    const S s = S::current();
    if (account.isEmpty()) {
        ToastPresenter::show(s.enter_account());
        co_return;
    }
    if (m_needsPassword) {
        // The password rules run only when one is needed, and checkPwd comes before the
        // comparison, so a password it refuses never reaches the mismatch toast.
        if (!KeyboardUtils::checkPwd(password)) co_return;
        if (password != passwordAgain) {
            ToastPresenter::show(s.twoPwdNotSame());
            co_return;
        }
    }
    // Declared ahead of the await because `this` may dangle afterwards, and only a QPointer made
    // beforehand can reveal that.
    QPointer<SetAccountController> self(this);
    BusyScope busy(this, m_busy);
    // A copy in the coroutine frame: the result screen shows the name that was sent, even if the
    // field is edited during the request.
    const QString name = account;
    // Chosen before the await: a conditional inside an awaited expression is miscompiled.
    const QString sentPassword = m_needsPassword ? password : QStringLiteral("");
    const ResResult result = co_await RequestManager::updateUserName(name, sentPassword);
    // Ends silently when the form is gone, so a late reply neither shows a toast nor navigates.
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    showResult(ResultType::setAccountSuccess, name);
}

// ---- e-mail ----

SetEmailController::SetEmailController(const QVariant& arguments, std::optional<AccountUi> ui, QObject* parent)
    : AccountFormController(std::move(ui), parent), m_isChange(RouteArgs::isChange(arguments)) {}

QCoro::Task<void> SetEmailController::clickBtn() {
    if (m_busy) co_return;
    clearFocus();
    // The address is checked before the code, so with both wrong only the address problem is
    // reported.
    if (!KeyboardUtils::checkEmail(email)) co_return;
    if (code.isEmpty()) {
        ToastPresenter::show(kEmailCodeEmpty);
        co_return;
    }
    QPointer<SetEmailController> self(this);
    BusyScope busy(this, m_busy);
    const ResResult result = co_await RequestManager::updateEmail(email, code);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    // m_isChange was read from the route arguments at construction; it affects only which result
    // is shown, as the request is the same for both cases.
    showResult(m_isChange ? ResultType::changeEmailSuccess : ResultType::setEmailSuccess);
}

// Returns true only when the server accepted the request, so the caller can tell a sent code from
// a refused address, a failed request or a closed form. It leaves m_busy alone, which belongs to
// the submit.
QCoro::Task<bool> SetEmailController::sendVerifyCode() {
    clearFocus();
    if (!KeyboardUtils::checkEmail(email)) co_return false;
    QPointer<SetEmailController> self(this);
    const ResResult result = co_await RequestManager::sendEmailRegisterCode(email);
    if (!self) co_return false;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return false;
    }
    // Logged only after a successful send; refused addresses and failed requests are not counted.
    AppHooks::log(kAnalyticsEvent);
    co_return true;
}

// ---- phone ----

SetMobileController::SetMobileController(const QVariant& arguments, std::optional<AccountUi> ui, QObject* parent)
    : AccountFormController(std::move(ui), parent), m_isChange(RouteArgs::isChange(arguments)) {}

QCoro::Task<void> SetMobileController::clickBtn() {
    if (m_busy) co_return;
    clearFocus();
    // The number is only tested for being empty; its format is not checked before the request.
    if (mobile.isEmpty()) {
        ToastPresenter::show(S::current().phoneCheck());
        co_return;
    }
    if (code.isEmpty()) {
        ToastPresenter::show(kPhoneCodeEmpty);
        co_return;
    }
    QPointer<SetMobileController> self(this);
    BusyScope busy(this, m_busy);
    // From here the flow matches the e-mail form: liveness check, then error toast, then the
    // result chosen by m_isChange.
    const ResResult result = co_await RequestManager::updateMobile(mobile, code);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    showResult(m_isChange ? ResultType::changeMobileSuccess : ResultType::setMobileSuccess);
    AppHooks::log(kAnalyticsEvent);
}

// The same contract as sendVerifyCode, with true meaning that the request succeeded, but this one
// logs no event.
QCoro::Task<bool> SetMobileController::sendPhoneCode() {
    if (mobile.isEmpty()) {
        ToastPresenter::show(S::current().phoneCheck());
        co_return false;
    }
    QPointer<SetMobileController> self(this);
    const ResResult result = co_await RequestManager::sendPhoneCode(mobile);
    if (!self) co_return false;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return false;
    }
    co_return true;
}

// ---- password ----

ChangePwdController::ChangePwdController(std::optional<AccountUi> ui, QObject* parent)
    : AccountFormController(std::move(ui), parent) {}

QCoro::Task<void> ChangePwdController::clickChangePwd() {
    if (m_busy) co_return;
    clearFocus();
    // One check covers this form: it has a single password field to validate, with no repeat entry
    // and no old password sent.
    if (!KeyboardUtils::checkPwd(password)) co_return;
    QPointer<ChangePwdController> self(this);
    BusyScope busy(this, m_busy);
    const ResResult result = co_await RequestManager::changePwd(password);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    // BusyScope is still alive here, so the flag stays raised until the result screen has been
    // requested.
    showResult(ResultType::changePwdSuccess);
}
