/*
 * Runs the start-up steps one after another in a coroutine and keeps a trace of their names.
 * Awaited steps go through safely(), which turns an exception into a log line so that the next
 * step still runs. The device step also goes through runLimited(), where a Settle object takes
 * whichever comes first, the end of the step or the timer. The object may be destroyed during a
 * wait, so the coroutines test a weak pointer to it before touching members again.
 */
#include "app/main/app_startup.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "velunar.startup")

namespace {
// Settles once: finished when the step ended, not finished when its time ran out.
class Settle final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The first call wins. If the timer settles with false and the step ends a moment later, its
    // settle(true) changes nothing and emits nothing.
    void settle(bool finished) {
        if (m_settled) return;
        m_settled = true;
        m_finished = finished;
        Q_EMIT settled(finished);
    }
    bool isSettled() const { return m_settled; }
    bool finished() const { return m_finished; }
Q_SIGNALS:
    void settled(bool finished);

private:
    bool m_settled = false;
    bool m_finished = false;
};

// A step's failure is logged and start-up goes on.
QCoro::Task<void> safely(std::function<QCoro::Task<void>()> step) {
    // The step is taken by value so that the coroutine frame owns it: a coroutine lambda reads its
    // captures from the closure, which must live until the step ends.
    if (!step) co_return;
    try {
        co_await step();
    } catch (const std::exception& e) {
        qCWarning(lcStartup) << "start-up step failed:" << e.what();
    } catch (...) {
        qCWarning(lcStartup) << "start-up step failed";
    }
}

// Runs the step to its end even after the waiter gave up on it.
QCoro::Task<void> runToEnd(std::function<QCoro::Task<void>()> step, QPointer<Settle> settle) {
    // A step that throws has also ended, so it settles as finished; only running out of time
    // counts as not finished.
    co_await safely(std::move(step));
    if (settle) settle->settle(true);
}
}  // namespace

AppStartup::AppStartup(StartupSteps steps, QObject* parent) : QObject(parent), m_steps(std::move(steps)) {}

// A normal run has these 17 entries; a device time-out adds "appDevice.timeout" after "appDevice",
// making 18. The two reporterSetup names are plain marks with no function behind them.
QStringList AppStartup::expectedTrace() {
    return {QStringLiteral("holdFirstFrame"),     QStringLiteral("firebase"),
            QStringLiteral("reporterSetup"),      QStringLiteral("windowConfig"),
            QStringLiteral("utilsInit"),          QStringLiteral("appStorage"),
            QStringLiteral("appDevice"),          QStringLiteral("appConfig"),
            QStringLiteral("checkDomain"),        QStringLiteral("initRoute"),
            QStringLiteral("loadLang"),           QStringLiteral("loadTheme"),
            QStringLiteral("startReporter"),      QStringLiteral("runApp"),
            QStringLiteral("reporterSetupDone"),  QStringLiteral("releaseFirstFrame"),
            QStringLiteral("flushPendingReports")};
}

void AppStartup::record(const QString& name) {
    // Recorded before the step is called, so the last entry names the step that start-up is in.
    m_trace << name;
    qCDebug(lcStartup) << "start-up step" << name;
    Q_EMIT stepStarted(name);
}

QCoro::Task<void> AppStartup::runLimited(std::function<QCoro::Task<void>()> step, std::chrono::milliseconds limit) {
    QPointer<AppStartup> self(this);
    // Child of this object, with the timer as its own child, so destroying the start-up clears
    // both.
    auto* settle = new Settle(this);
    QPointer<Settle> guard(settle);
    auto* timer = new QTimer(settle);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // the limit must not end early
    connect(timer, &QTimer::timeout, settle, [settle] { settle->settle(false); });
    timer->start(limit);
    // Runs the step up to its first suspension inside this call. The timer needs the event loop,
    // so a step that blocks for 4 s without suspending still settles as finished.
    runToEnd(std::move(step), guard);
    // The step may have ended without suspending; otherwise wait for either outcome.
    if (guard && !guard->isSettled()) {
        // The extra second is a fallback: with the 3000 ms limit the wait itself ends after 4000
        // ms, and an unsettled object then reads as not finished.
        co_await qCoro(settle, &Settle::settled, limit + std::chrono::seconds(1));
        if (!self) co_return;
    }
    const bool finished = guard && guard->finished();
    if (!finished) {
        qCDebug(lcStartup).noquote() << QStringLiteral("AppDevice init timed out, continuing with defaults");
        m_trace << QStringLiteral("appDevice.timeout");
    }
    // Deleted later because this coroutine may have been resumed from inside the object's own
    // signal. A step that ends afterwards finds its weak pointer null.
    if (guard) guard->deleteLater();
}

QCoro::Task<void> AppStartup::run() {
    QPointer<AppStartup> self(this);
    auto call = [](const std::function<void()>& fn) {
        if (fn) fn();
    };

    record(QStringLiteral("holdFirstFrame"));
    call(m_steps.holdFirstFrame);

    record(QStringLiteral("firebase"));
    co_await safely(m_steps.firebase);
    if (!self) co_return;

    record(QStringLiteral("reporterSetup"));

    record(QStringLiteral("windowConfig"));
    co_await safely(m_steps.windowConfig);
    if (!self) co_return;

    record(QStringLiteral("utilsInit"));
    co_await safely(m_steps.utilsInit);
    if (!self) co_return;

    record(QStringLiteral("appStorage"));
    co_await safely(m_steps.appStorage);
    if (!self) co_return;

    record(QStringLiteral("appDevice"));
    if (m_steps.appDevice) {
        co_await runLimited(m_steps.appDevice, m_deviceLimit);
        if (!self) co_return;
    }

    record(QStringLiteral("appConfig"));
    call(m_steps.appConfig);

    record(QStringLiteral("checkDomain"));
    call(m_steps.checkDomain);

    record(QStringLiteral("initRoute"));
    call(m_steps.initRoute);

    record(QStringLiteral("loadLang"));
    call(m_steps.loadLang);
    record(QStringLiteral("loadTheme"));
    call(m_steps.loadTheme);

    record(QStringLiteral("startReporter"));
    // Handed to startReporter, which decides when to call it, hence the weak pointer. "runApp"
    // enters the trace at that call, before "reporterSetupDone" if the call comes before
    // startReporter returns.
    auto runApp = [self] {
        if (!self) return;
        self->record(QStringLiteral("runApp"));
        if (self->m_steps.runApp) self->m_steps.runApp();
    };
    if (m_steps.startReporter)
        m_steps.startReporter(runApp);
    else
        runApp();

    record(QStringLiteral("reporterSetupDone"));

    record(QStringLiteral("releaseFirstFrame"));
    call(m_steps.releaseFirstFrame);
    // Set before the signal, so a slot that asks finished() gets true.
    m_finished = true;
    Q_EMIT firstFrameReleased();

    record(QStringLiteral("flushPendingReports"));
    // Not awaited; safely() owns a copy of the step and catches its failures, so the flush does
    // not depend on this object.
    safely(m_steps.flushPendingReports);
}

#include "app_startup.moc"
