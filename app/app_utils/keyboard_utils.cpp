/*
 * Checks form input with a length test and one shared pattern, showing a toast on failure, and
 * forwards focus removal to a handler held in a function-local static.
 */
#include "app/app_utils/keyboard_utils.h"

#include "app_assets/s.h"
#include "common_utils/utils/toast_presenter.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& emailPattern() {
    // anchoredPattern: a trailing newline must not pass the way it would with "$".
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"re((?:[^<>()\[\]\\.,;:\s@"]+(?:\.[^<>()\[\]\\.,;:\s@"]+)*|".+")@)re"
        R"re((?:\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\]|(?:[a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))re")));
    return re;
}

std::function<void()>& unfocusHandler() {
    static std::function<void()> h;
    return h;
}

}  // namespace

void KeyboardUtils::unfocus() {
    if (unfocusHandler()) unfocusHandler()();
}

void KeyboardUtils::setUnfocusHandler(std::function<void()> handler) {
    unfocusHandler() = std::move(handler);
}

bool KeyboardUtils::hasUnfocusHandler() {
    return bool(unfocusHandler());
}

// size() counts UTF-16 units, so a character outside the basic plane counts as two towards the
// eight.
bool KeyboardUtils::checkPwd(const QString& text) {
    if (text.size() >= kMinPasswordLength) return true;
    ToastPresenter::show(S::current().pwdLimit());
    return false;
}

bool KeyboardUtils::isEmail(const QString& text) {
    return emailPattern().match(text).hasMatch();
}

bool KeyboardUtils::checkEmail(const QString& text) {
    if (isEmail(text)) return true;
    ToastPresenter::show(S::current().emailCheck());
    return false;
}
