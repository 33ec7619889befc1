// The code countdown: what it shows from the first tap to "Try Again", and what a failed or
// repeated request does.
#include "app/widgets/count_down_view.h"
#include "app_assets/s.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QCoro::Task<bool> answer(bool value, int* calls) {
    ++*calls;
    co_return value;
}

// A request that takes a moment, like a real one.
QCoro::Task<bool> slowAnswer(bool value, int* calls) {
    ++*calls;
    QTimer t;
    t.setSingleShot(true);
    t.start(30);
    co_await t;
    co_return value;
}

TEST(CountDownView, SixtyDownToZeroThenTryAgainOneTickLater) {
    const S s = S::current();
    CountDownView view;
    view.setTickInterval(2);
    int calls = 0;
    view.setSendAction([&calls] { return answer(true, &calls); });
    EXPECT_EQ(view.text(), s.get_code());
    EXPECT_EQ(view.accessibleName(), s.get_code());

    QStringList shown;
    QObject::connect(&view, &CountDownView::displayed, &view, [&](const QString& t) {
        if (shown.isEmpty() || shown.last() != t) shown << t;
    });
    view.click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view.state(), CountDownView::State::loading);
    QTRY_COMPARE_WITH_TIMEOUT(int(view.state()), int(CountDownView::State::completed), 5000);

    QStringList expected;
    for (int n = 60; n >= 0; --n) expected << s.retrieve_in_amount(QString::number(n));
    expected << s.retrieve_again();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view.accessibleName(), s.retrieve_again());

    // From "Try Again" a tap sends again and counts from 60.
    shown.clear();
    view.setTickInterval(60'000);
    view.click();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view.counter(), 60);
    EXPECT_EQ(view.text(), s.retrieve_in_amount(QStringLiteral("60")));
}

TEST(CountDownView, TapsWhileCountingOrSendingAreIgnoredAndAFailureLeavesItReady) {
    CountDownView view;
    view.setTickInterval(60'000);
    int calls = 0;
    bool ok = false;
    view.setSendAction([&] { return slowAnswer(ok, &calls); });

    // A refused request: nothing changes, and the next tap goes out at once.
    view.click();
    view.click();  // still waiting for the first answer
    EXPECT_EQ(calls, 1);
    QTRY_VERIFY(!view.isSending());
    EXPECT_EQ(view.state(), CountDownView::State::idle);

    ok = true;
    view.click();
    QTRY_COMPARE(int(view.state()), int(CountDownView::State::loading));
    EXPECT_EQ(calls, 2);
    view.click();
    QTest::qWait(50);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(view.counter(), 60);
}

TEST(CountDownView, DestroyedWhileTheRequestRuns) {
    int calls = 0;
    auto* view = new CountDownView;
    view->setSendAction([&] { return slowAnswer(true, &calls); });
    view->click();
    delete view;
    // The answer arrives after the control is gone; nothing touches it.
    QTest::qWait(80);
    EXPECT_EQ(calls, 1);
}

}  // namespace
