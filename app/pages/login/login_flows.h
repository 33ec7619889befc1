#pragma once
// What every sign-in and registration flow does around its request: the toasts, the way
// home on success, and the LoginEvent after every attempt.

#include "common_utils/network/res_result.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace login {

// Fixed texts, shown as they are in every language.
inline const QString kAccountEmpty = QStringLiteral("账号不能为空");
inline const QString kCodeEmpty = QStringLiteral("验证码不能为空");
inline const QString kReadTerms = QStringLiteral("请阅读勾选用户条例和隐私协议");
inline const QString kTimeout = QStringLiteral("请求超时");

void toast(const QString& message);
// The loading box of the overlay service, besides the one the request pipeline shows.
void showLoading();
void dismissLoading();
// Drops keyboard focus (the view installs how; nothing without a view).
void unfocus();

// Failure → toast the message (or fallback when it is empty); success → the root page.
// afterSuccess runs after that (the sign-up usage event); then LoginEvent(success).
// Returns the outcome.
bool finishSignIn(const ResResult& result, const QString& emptyMessageFallback = QString(),
                  const std::function<void()>& afterSuccess = {});

// Runs a flow started from a click, which cannot await it; what it throws ends in the trace.
void detach(QCoro::Task<void> task, const char* what);

}  // namespace login
