/*
 * Puts the outcome of a login flow on the screen. finishSignIn turns a ResResult into navigation
 * or a toast and then into a LoginEvent, while detach gives a coroutine started from a plain
 * callback a place where its exceptions end.
 */
#include "app/pages/login/login_flows.h"

#include "app/app_utils/keyboard_utils.h"
#include "app/router/route_utils.h"
#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/dialog_utils.h"
#include "tressel_utils/event_bus.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcLogin, "velunar.login")

namespace login {

void toast(const QString& message) {
    // An empty message shows nothing, so a failure with neither a message nor a fallback stays
    // silent.
    if (!message.isEmpty()) ToastPresenter::show(message);
}

void showLoading() {
    DialogUtils::showLoading();
}

void dismissLoading() {
    DialogUtils::dismiss();
}

void unfocus() {
    KeyboardUtils::unfocus();
}

bool finishSignIn(const ResResult& result, const QString& emptyMessageFallback,
                  const std::function<void()>& afterSuccess) {
    const bool ok = result.isSuccess();
    if (ok) {
        RouteUtils::go(QStringLiteral("/"));
        if (afterSuccess) afterSuccess();
    } else {
        const QString msg = result.msg();
        toast(msg.isEmpty() ? emptyMessageFallback : msg);
    }
    GlobalEventBus::dispatchEvent(LoginEvent{ok});
    return ok;
}

void detach(QCoro::Task<void> task, const char* what) {
    // The lambda captures nothing and takes both values as parameters. Parameters live in the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    [](QCoro::Task<void> t, const char* name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qCWarning(lcLogin) << name << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcLogin) << name << "failed";
        }
    }(std::move(task), what);
}

}  // namespace login
