#include "common_utils/utils/throttle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Throttle, RunsAtOnceThenDropsCallsUntilTheIntervalHasPassed) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    int runs = 0;
    QElapsedTimer clock;
    auto guarded = throttle([&] { ++runs; }, 300ms);
    clock.start();
    guarded();
    EXPECT_EQ(runs, 1);
    guarded();
    guarded();
    EXPECT_EQ(runs, 1);

    // Just before the end of the pause a call is still dropped (checked only when this
    // thread really got here in time).
    QTest::qWait(250);
    guarded();
    if (clock.elapsed() < 300) EXPECT_EQ(runs, 1);

    QTRY_COMPARE_WITH_TIMEOUT(([&] {
                                  guarded();
                                  return runs;
                              }()),
                              2, 2000);
    EXPECT_GE(clock.elapsed(), 300);

    // A wrapper that is gone by the end of its pause is no problem.
    {
        auto shortLived = throttle([&] { ++runs; }, 50ms);
        shortLived();
    }
    QTest::qWait(100);
    EXPECT_EQ(runs, 3);
}

TEST(Throttle, DefaultPauseIsThreeSeconds) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int runs = 0;
    QElapsedTimer clock;
    clock.start();
    auto guarded = throttle([&] { ++runs; });
    guarded();
    QTest::qWait(2900);
    guarded();
    if (clock.elapsed() < 3000) EXPECT_EQ(runs, 1);
    QTest::qWait(200);
    guarded();
    EXPECT_EQ(runs, 2);
}
