// The pull-to-refresh area on its own: a pull past the mark asks for a refresh, a short one
// does not, a refresh asked for without a pull shows too, and the header stays until the refresh has finished.
#include "common_widgets/pull_to_refresh.h"
#include "common_widgets/refresh_controller.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(PullToRefreshArea, PullPastTheMarkRefreshesUntilFinished) {
    PullToRefreshArea area;
    area.setTextsProvider([] {
        PullToRefreshTexts t;
        t.pulling = "pull";
        t.armed = "release";
        t.refreshing = "busy";
        t.done = "done";
        t.failed = "failed";
        t.lastUpdated = "at %T";
        return t;
    });
    auto* content = new QWidget;
    content->setMinimumHeight(800);
    area.setWidget(content);
    RefreshController controller;
    area.setRefreshController(&controller);
    area.resize(300, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QSignalSpy requested(&controller, &RefreshController::refreshRequested);

    area.pullAndRelease(PullToRefreshArea::kTriggerDistance - 10);
    QTRY_COMPARE(area.phase(), PullToRefreshArea::Phase::idle);
    EXPECT_EQ(requested.count(), 0);

    area.pullAndRelease(PullToRefreshArea::kTriggerDistance + 10);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(area.phase(), PullToRefreshArea::Phase::refreshing);
    EXPECT_EQ(area.headerLabel()->text(), "busy");
    // A second pull while one runs asks for nothing.
    area.pullAndRelease(PullToRefreshArea::kTriggerDistance + 10);
    EXPECT_EQ(requested.count(), 1);

    controller.refreshCompleted(true);
    EXPECT_EQ(area.headerLabel()->text(), "done");
    QTRY_COMPARE_WITH_TIMEOUT(area.phase(), PullToRefreshArea::Phase::idle, 3000);
    EXPECT_TRUE(controller.lastUpdated().isValid());

    // A refresh asked for without a pull (F5 on a page) shows the same header.
    controller.requestRefresh();
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(area.phase(), PullToRefreshArea::Phase::refreshing);
    controller.refreshCompleted(false);
    EXPECT_EQ(area.headerLabel()->text(), "failed");
    area.setTextsProvider({});
}

}  // namespace
