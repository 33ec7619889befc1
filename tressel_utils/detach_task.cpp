#include "tressel_utils/detach_task.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

Q_LOGGING_CATEGORY(lcTask, "velunar.task")

void detachTask(QCoro::Task<void> task, const char* what) {
    // The wrapper owns the task; its frame lives until the task completes.
    [](QCoro::Task<void> t, QString name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qCWarning(lcTask).noquote() << name << "failed:" << e.what();
        } catch (...) {
            qCWarning(lcTask).noquote() << name << "failed";
        }
    }(std::move(task), QString::fromUtf8(what));
}
