// The start-up order: every step in its place, waits where the order says so, and a slow
// device step does not hold start-up beyond its limit.
#include "app/main/app_startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// Drives AppStartup with fake StartupSteps that log what they do, then compares that log and the
// start-up's own trace with the wanted order. Recorder builds the steps, and a test may replace
// single ones before moving them into AppStartup. run() returns while an awaited step is still
// asleep, so waitUntil has to turn the event loop until a condition holds; the timers of sleepMs
// fire only while it turns. The steps point back into the recorder, so each test declares it
// before the start-up that uses it.
QCoro::Task<void> sleepMs(int ms) {
    QTimer t;
    t.setSingleShot(true);
    // A coarse timer, Qt's default, may be off by 5 percent, which is 20 ms on the 400 ms device
    // step below.
    t.setTimerType(Qt::PreciseTimer);
    // Has to run before the await: QCoro takes an inactive timer as already done and would not
    // suspend at all.
    t.start(ms);
    co_await t;
}

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more after the loop, so a condition that came true in the last turn still counts
    // even if the time is up.
    return done();
}

// Steps that write what they do into a shared log; awaited ones take a little time, so a
// step that did not wait for them would be seen starting before their end.
struct Recorder {
    QStringList log;
    QObject context;  // ends timers that would outlive the recorder

    StartupSteps steps() {
        StartupSteps s;
        auto note = [this](const char* what) { return [this, what] { log << QString::fromLatin1(what); }; };
        auto slow = [this](const char* what) {
            return [this, what]() -> QCoro::Task<void> {
                QPointer<QObject> alive(&context);
                log << QString::fromLatin1(what) + QStringLiteral(".begin");
                co_await sleepMs(30);
                // A step still running when its test has ended writes nowhere.
                if (!alive) co_return;
                log << QString::fromLatin1(what) + QStringLiteral(".end");
            };
        };
        s.holdFirstFrame = note("hold");
        s.firebase = slow("firebase");
        s.windowConfig = slow("window");
        s.utilsInit = slow("utils");
        s.appStorage = slow("storage");
        s.appDevice = slow("device");
        s.appConfig = note("config");
        s.checkDomain = [this] {
            log << QStringLiteral("domain.begin");
            // Runs on in the background; start-up does not wait for it.
            QTimer::singleShot(100, &context, [this] { log << QStringLiteral("domain.end"); });
        };
        s.initRoute = note("route");
        s.loadLang = note("lang");
        s.loadTheme = note("theme");
        // Calls the runner before returning, as ErrorReporter::start does with its callback, so
        // mount comes straight after reporter in the log.
        s.startReporter = [this](std::function<void()> runner) {
            log << QStringLiteral("reporter");
            runner();
        };
        s.runApp = note("mount");
        s.releaseFirstFrame = note("release");
        s.flushPendingReports = slow("flush");
        return s;
    }
};

TEST(AppStartupTest, StepsRunInTheirOrderAndAwaitedStepsEndFirst) {
    Recorder r;
    AppStartup startup(r.steps());
    startup.run();
    // The last entry to arrive: it comes 100 ms after domain.begin, while the flush adds only
    // about 30 ms, so the log is complete by then.
    ASSERT_TRUE(waitUntil([&] { return r.log.contains(QStringLiteral("domain.end")); }));

    EXPECT_EQ(startup.trace(), AppStartup::expectedTrace());
    // Each begin stands next to its own end, so a step that started too early would break the
    // list. Eight entries lie between domain.begin and domain.end, which shows that nothing waited
    // for the domain check.
    const QStringList expected{"hold",        "firebase.begin", "firebase.end",  "window.begin", "window.end",
                               "utils.begin", "utils.end",      "storage.begin", "storage.end",  "device.begin",
                               "device.end",  "config",         "domain.begin",  "route",        "lang",
                               "theme",       "reporter",       "mount",         "release",      "flush.begin",
                               "flush.end",   "domain.end"};
    EXPECT_EQ(r.log, expected);
}

TEST(AppStartupTest, FirstFrameIsReleasedBeforeTheFlushEnds) {
    Recorder r;
    AppStartup startup(r.steps());
    // Starts as false, so a signal that never comes fails the test too.
    bool releasedBeforeFlushEnd = false;
    QObject::connect(&startup, &AppStartup::firstFrameReleased,
                     [&] { releasedBeforeFlushEnd = !r.log.contains(QStringLiteral("flush.end")); });
    startup.run();
    ASSERT_TRUE(waitUntil([&] { return r.log.contains(QStringLiteral("flush.end")); }));
    EXPECT_TRUE(releasedBeforeFlushEnd);
    EXPECT_TRUE(startup.finished());
}

// Four awaited steps of 30 ms run first, so the device step begins near 120 ms and would end near
// 520 ms. With its limit at 50 ms the start-up is through near 200 ms, while the device step is
// still asleep.
TEST(AppStartupTest, ASlowDeviceStepDoesNotHoldStartUpAndMayFinishLater) {
    Recorder r;
    StartupSteps steps = r.steps();
    auto deviceDone = std::make_shared<bool>(false);
    steps.appDevice = [deviceDone]() -> QCoro::Task<void> {
        co_await sleepMs(400);
        *deviceDone = true;
    };
    AppStartup startup(std::move(steps));
    startup.setDeviceLimitForTesting(std::chrono::milliseconds(50));
    QElapsedTimer clock;
    clock.start();
    startup.run();
    ASSERT_TRUE(waitUntil([&] { return startup.finished(); }));
    EXPECT_FALSE(*deviceDone);
    EXPECT_GE(clock.elapsed(), 50);
    const int timeoutAt = int(startup.trace().indexOf(QStringLiteral("appDevice.timeout")));
    // The timeout is an extra entry right behind appDevice. If both were missing, -1 would be
    // compared with 0 and the check would still fail.
    EXPECT_EQ(timeoutAt, startup.trace().indexOf(QStringLiteral("appDevice")) + 1);
    EXPECT_TRUE(startup.trace().contains(QStringLiteral("releaseFirstFrame")));
    // The device step keeps running in the background.
    EXPECT_TRUE(waitUntil([&] { return *deviceDone; }));
}

TEST(AppStartupTest, AFailingStepDoesNotStopStartUp) {
    Recorder r;
    StartupSteps steps = r.steps();
    steps.utilsInit = []() -> QCoro::Task<void> {
        co_await sleepMs(5);
        throw std::runtime_error("disk gone");
    };
    steps.appDevice = []() -> QCoro::Task<void> {
        throw std::runtime_error("no device");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // returned task and comes out at the await, not at the call.
        co_return;
    };
    AppStartup startup(std::move(steps));
    startup.run();
    ASSERT_TRUE(waitUntil([&] { return startup.finished(); }));
    EXPECT_EQ(startup.trace(), AppStartup::expectedTrace());
}

TEST(AppStartupTest, DeletedWhileWaitingEndsQuietly) {
    Recorder r;
    auto* startup = new AppStartup(r.steps());
    startup->run();
    delete startup;  // while the firebase step sleeps
    // Never true, so this is a plain wait of 100 ms with the loop running, over three times the
    // firebase step's sleep and long enough for a start-up that went on to log window.begin.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(r.log.contains(QStringLiteral("window.begin")));
}

}  // namespace
