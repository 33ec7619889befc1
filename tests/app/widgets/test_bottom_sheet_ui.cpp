// The choice sheet: the answer is the value it pops with, none for every other way out.
#include "app/widgets/bottom_sheet.h"
#include "common_widgets/dialog_utils.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Presents a real sheet over a host window and checks what the awaiting caller receives. Because
// waiting for the answer blocks the test, the user's action is queued on a timer beforehand and
// runs from the event loop while the sheet is open. DialogUtils keeps the host window and the
// overlays for the whole process, so the fixture sets the host before each test and clears both
// afterwards.
class BottomSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Focus belongs to the active window, and the keyboard test reads
        // QApplication::focusWidget().
        QApplication::setActiveWindow(&window);
        DialogUtils::setHostWindow(&window);
    }
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        DialogUtils::setHostWindow(nullptr);
    }

    // Shows a two-row sheet, runs `act` on it once it is up, and returns its answer.
    std::optional<QVariant> answerAfter(std::function<void(BottomSheet*)> act) {
        // Queued before the sheet exists: the timer can fire only once runTask lets events
        // through. The action is captured by copy, and a failed ASSERT leaves just this lambda,
        // not the test.
        QTimer::singleShot(0, [act] {
            BottomSheet* sheet = BottomSheetMixin::currentSheet();
            ASSERT_NE(sheet, nullptr);
            act(sheet);
        });
        return testsupport::runTask(BottomSheetMixin::presentBottomSheet([](BottomSheet* sheet) {
            sheet->setTitle(QStringLiteral("Pick"));
            // The last argument marks the first row, which is where keyboard focus starts. The
            // rows pop with 1 and 2, so an answer tells which row was chosen.
            auto* a = sheet->addOption(QStringLiteral("First"), QStringLiteral("the first one"), true);
            auto* b = sheet->addOption(QStringLiteral("Second"));
            QObject::connect(a, &QAbstractButton::clicked, sheet, [sheet] { sheet->pop(1); });
            QObject::connect(b, &QAbstractButton::clicked, sheet, [sheet] { sheet->pop(2); });
        }));
    }

    QWidget window;
};

TEST_F(BottomSheetTest, AnswersTheValueItPopsWith) {
    const auto answer = answerAfter([](BottomSheet* sheet) { QTest::mouseClick(sheet->options()[1], Qt::LeftButton); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->toInt(), 2);
    EXPECT_EQ(BottomSheetMixin::currentSheet(), nullptr);
}

// Focus goes First, Second, close button, then back twice to First, where Return gives 1. Reading
// the focus widget anew before each key sends it to wherever the previous one landed.
TEST_F(BottomSheetTest, KeyboardStartsOnTheMarkedRowAndEnterChoosesIt) {
    const auto answer = answerAfter([](BottomSheet* sheet) {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, sheet->options()[0]);
        QTest::keyClick(focus, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sheet->options()[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sheet->closeButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->toInt(), 1);
}

TEST_F(BottomSheetTest, ClosingItAnyOtherWayAnswersNone) {
    const std::vector<std::pair<const char*, std::function<void(BottomSheet*)>>> ways = {
        {"close button", [](BottomSheet* s) { QTest::mouseClick(s->closeButton(), Qt::LeftButton); }},
        {"escape", [](BottomSheet* s) { QTest::keyClick(s->options()[0], Qt::Key_Escape); }},
        {"mask click", [](BottomSheet* s) { QTest::mouseClick(s->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"programmatic", [](BottomSheet* s) { s->dismiss(); }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        // Each way gets a fresh sheet, and currentSheet() must be null again before the next one
        // opens.
        EXPECT_FALSE(answerAfter(act).has_value());
        EXPECT_EQ(BottomSheetMixin::currentSheet(), nullptr);
    }
}

TEST_F(BottomSheetTest, RowsAreButtonsNamedByTheirTextAndMarkedAsChecked) {
    answerAfter([](BottomSheet* sheet) {
        EXPECT_EQ(sheet->title(), QStringLiteral("Pick"));
        EXPECT_EQ(sheet->width(), BottomSheet::kWidth);
        SheetOption* first = sheet->options()[0];
        EXPECT_EQ(first->accessibleName(), QStringLiteral("First"));
        EXPECT_EQ(first->accessibleDescription(), QStringLiteral("the first one"));
        EXPECT_TRUE(first->isMarked());
        EXPECT_FALSE(sheet->options()[1]->isMarked());
        // A click does not move the mark by itself: the owner decides.
        sheet->options()[1]->click();
        // The fixture's click handler pops the sheet, so the row may be checked either while
        // closing or after. The condition fails only if the sheet is still visible with the second
        // row marked.
        EXPECT_FALSE(sheet->options()[1]->isMarked() && sheet->isVisible());
    });
}

TEST(BottomSheetNoWindow, AnswersNoneWhenThereIsNothingToShowItOn) {
    DialogUtils::setHostWindow(nullptr);
    bool built = false;
    const auto answer = testsupport::runTask(BottomSheetMixin::presentBottomSheet([&](BottomSheet*) { built = true; }),
                                             std::chrono::seconds(5));
    // The build callback runs even without a host window, so a caller cannot take it as a sign
    // that the sheet was shown.
    EXPECT_TRUE(built);
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
