#pragma once
// The app's start-up: a fixed order of steps from the engine's call to the first screen.
// Each step is a function so the production wiring and tests can fill them; the order
// and the waiting rules live here, and every step is recorded in a trace.

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

struct StartupSteps {
    std::function<void()> holdFirstFrame;             // 1
    std::function<QCoro::Task<void>()> firebase;      // 2
    std::function<QCoro::Task<void>()> windowConfig;  // 4
    std::function<QCoro::Task<void>()> utilsInit;     // 5
    std::function<QCoro::Task<void>()> appStorage;    // 6
    std::function<QCoro::Task<void>()> appDevice;     // 7, limited in time
    std::function<void()> appConfig;                  // 8
    std::function<void()> checkDomain;                // 9, started, not awaited
    std::function<void()> initRoute;                  // 10
    std::function<void()> loadLang;                   // 11
    std::function<void()> loadTheme;                  // 11
    // 12: starts error reporting with its settings, then calls the app runner.
    std::function<void(std::function<void()> appRunner)> startReporter;
    std::function<void()> runApp;                            // mounts the root view
    std::function<void()> releaseFirstFrame;                 // 14
    std::function<QCoro::Task<void>()> flushPendingReports;  // 15, not awaited
};

class AppStartup final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeviceLimit{3000};

    explicit AppStartup(StartupSteps steps, QObject* parent = nullptr);

    // Runs the steps; completes when the first frame has been released (the report
    // flush may still be running).
    QCoro::Task<void> run();

    // Step names in the order they ran; "appDevice.timeout" when the device step ran
    // past its limit.
    const QStringList& trace() const { return m_trace; }
    bool finished() const { return m_finished; }

    void setDeviceLimitForTesting(std::chrono::milliseconds limit) { m_deviceLimit = limit; }

    // The order the steps run in.
    static QStringList expectedTrace();

Q_SIGNALS:
    void stepStarted(const QString& name);
    void firstFrameReleased();

private:
    void record(const QString& name);
    QCoro::Task<void> runLimited(std::function<QCoro::Task<void>()> step, std::chrono::milliseconds limit);

    StartupSteps m_steps;
    QStringList m_trace;
    bool m_finished = false;
    std::chrono::milliseconds m_deviceLimit = kDeviceLimit;
};
