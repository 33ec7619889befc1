/*
 * Passes messages to one process-wide callback, or logs them while none is installed. install()
 * replaces the callback that later show() calls use.
 */
#include "common_utils/utils/toast_presenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcToast, "velunar.toast")

namespace {
std::function<void(const QString&)>& presenter() {
    static std::function<void(const QString&)> p;
    return p;
}
}  // namespace

void ToastPresenter::show(const QString& message) {
    if (const auto& p = presenter()) {
        p(message);
    } else {
        qCInfo(lcToast) << "toast without overlay:" << message;
    }
}

void ToastPresenter::install(std::function<void(const QString&)> p) {
    presenter() = std::move(p);
}
