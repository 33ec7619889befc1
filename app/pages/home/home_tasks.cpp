/*
 * Runs a task nobody awaits, logging what it throws.
 */
#include "app/pages/home/home_tasks.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcHome)

namespace home {

void detach(QCoro::Task<void> task, const char* what) {
    // The lambda captures nothing: task and name are parameters, so they live in the coroutine's
    // frame after detach() returns.
    [](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qCWarning(lcHome).noquote() << name << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcHome).noquote() << name << "failed";
        }
    }(std::move(task), QString::fromUtf8(what));
}

}  // namespace home
