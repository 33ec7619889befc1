/*
 * Drives the toast, loading and dialog overlays through DialogUtils on a real window and checks
 * their stacking, closing, focus and painting. The fixture shows a page with one button, gives
 * that button the focus and makes the window the host, so a test can tell whether input leaked
 * through to the page. Overlays are looked up as children of the window. The static overlay list
 * is emptied after each test, because it outlives the window.
 */
#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Lets pending layout, resize and deletion work finish. Each round may post new events, so it runs
// three times.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents does not reliably carry out deleteLater when called outside a running
        // event loop, so the deferred deletes are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Saves what the window shows, for a look by eye; the folder comes from the environment.
void snapshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VELUNAR_SNAPSHOT_DIR");
    // Without the variable nothing is written, so an ordinary run leaves no images behind.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + ".png"));
}

class Overlays : public ::testing::Test {
protected:
    QWidget window;
    QPushButton* below = nullptr;

    void SetUp() override {
        window.resize(480, 360);
        window.setStyleSheet("background: #f2f4f7;");
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel("A page with a button"));
        below = new QPushButton("Below");
        layout->addWidget(below);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        // A widget reports focus only in an active window, so this comes after the wait. Several
        // tests rely on Below being the widget that loses the focus and gets it back.
        below->setFocus();
        DialogUtils::setHostWindow(&window);
    }
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        // Closed overlays may still wait for deletion, and they should be gone before the window
        // that is their parent is destroyed.
        settle();
    }
    template <class T>
    T* top() const {
        // Children are listed in stacking order, so walking backwards finds the uppermost first.
        // Hidden ones are skipped, since a closed overlay can remain a child until its deferred
        // delete runs.
        const auto all = window.findChildren<T*>();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (!(*it)->isHidden()) return *it;
        }
        return nullptr;
    }
};

TEST_F(Overlays, EmptyToastShowsNothing) {
    DialogUtils::showToast("");
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
    EXPECT_EQ(top<ToastOverlay>(), nullptr);
}

TEST_F(Overlays, ToastIsADarkBoxOfAtMostThreeLinesThatGoesByItself) {
    DialogUtils::showToast("Saved");
    auto* toast = top<ToastOverlay>();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->lines(), QStringList{"Saved"});
    EXPECT_EQ(ToastOverlay::background(), QColor(0, 0, 0, 204));
    EXPECT_EQ(toast->accessibleName(), "Saved");
    EXPECT_TRUE(window.rect().contains(toast->contentRect()));
    EXPECT_TRUE(below->hasFocus());  // a toast leaves the keyboard alone

    const QImage shot = window.grab().toImage();
    const QColor inBox = shot.pixelColor(toast->contentRect().topLeft() + QPoint(4, 4));
    // Black at alpha 204 lets a fifth of the page through: 242, 244 and 247 become about 48, 49
    // and 49, well below 80. The bare page would be far above it.
    EXPECT_LT(inBox.lightness(), 80);
    snapshot(&window, "toast_short");

    // QPointer turns null only when the object is destroyed, so this waits for the deletion and
    // not just for the toast to hide.
    QPointer<ToastOverlay> gone = toast;
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 3000);  // about a second
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
}

TEST_F(Overlays, LongToastIsCutAtThreeLines) {
    const QString text = QString("A message about something that went wrong while talking to the server. ").repeated(6);
    // A minute on screen keeps the timer from closing the toast while the test looks at it.
    DialogUtils::showToast(text, 60000);
    auto* toast = top<ToastOverlay>();
    ASSERT_TRUE(toast);
    ASSERT_EQ(toast->lines().size(), ToastOverlay::kMaxLines);
    EXPECT_TRUE(toast->lines().last().endsWith(QChar(0x2026)));
    EXPECT_LE(toast->contentRect().width(), 320);
    snapshot(&window, "toast_long");

    // Chinese text without spaces wraps too.
    DialogUtils::showToast(QString::fromUtf8("错误代码 E1001，请重试").repeated(8), 60000);
    auto* zh = top<ToastOverlay>();
    ASSERT_TRUE(zh);
    EXPECT_EQ(zh->lines().size(), 3);
    EXPECT_EQ(DialogUtils::overlayCount(), 1);  // the new toast replaced the old one
    snapshot(&window, "toast_chinese");
}

TEST_F(Overlays, ClickOnTheMaskClosesAToast) {
    DialogUtils::showToast("Tap to close", 60000);
    auto* toast = top<ToastOverlay>();
    ASSERT_TRUE(toast);
    QSignalSpy clicked(below, &QPushButton::clicked);
    // The click lands where Below sits, so a mask that let it through would be seen in the click
    // count.
    QTest::mouseClick(toast, Qt::LeftButton, {}, below->geometry().center());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
}

TEST_F(Overlays, LoadingIsAModalWhiteBoxWithASpinner) {
    DialogUtils::showLoading();
    auto* loading = top<LoadingOverlay>();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->contentRect().size(), QSize(70, 70));
    EXPECT_EQ(loading->contentRect().center(), window.rect().center());
    auto* spinner = qobject_cast<FadingCircleSpinner*>(loading->view());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->cycleMs(), 1200);
    EXPECT_TRUE(loading->contentRect().contains(spinner->geometry()));
    QTest::qWait(150);
    snapshot(&window, "loading");
    const QImage shot = window.grab().toImage();
    // Six pixels in from the corner is inside the white box but clear of the spinner in its
    // middle.
    EXPECT_EQ(shot.pixelColor(loading->contentRect().topLeft() + QPoint(6, 6)), QColor(Qt::white));
    // The mask is clear: the page shows through.
    EXPECT_EQ(shot.pixelColor(5, window.height() - 5), QColor("#f2f4f7"));

    // Modal: keys and clicks stay away from the page below.
    QSignalSpy clicked(below, &QPushButton::clicked);
    // The key goes to whichever widget holds the focus, as a real key press would. Space would
    // press Below if the focus had stayed there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(below->hasFocus());
    EXPECT_EQ(clicked.count(), 0);

    QTest::mouseClick(loading, Qt::LeftButton, {}, loading->contentRect().center());
    EXPECT_EQ(DialogUtils::overlayCount(), 1);  // the box itself does not close it
    QTest::mouseClick(loading, Qt::LeftButton, {}, below->geometry().center());
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(below->hasFocus());  // focus goes back where it was
}

TEST_F(Overlays, SpinnerDotsFadeInTurn) {
    // Each dot is a twelfth of a cycle behind the one before it.
    for (int dot = 0; dot < 12; ++dot) {
        // A dot is full a quarter cycle after its own start and invisible at three quarters. Dot 3
        // peaks at 3/12 + 0.25 = 0.5 and is gone at 1.0. For dot 11 the positions are about 1.17
        // and 1.67, so values past one cycle must wrap round.
        EXPECT_NEAR(FadingCircleSpinner::dotOpacity(dot, dot / 12.0 + 0.25), 1.0, 1e-9);
        EXPECT_NEAR(FadingCircleSpinner::dotOpacity(dot, dot / 12.0 + 0.75), 0.0, 1e-9);
    }
}

TEST_F(Overlays, LoadingCanInsistAndTakeItsOwnView) {
    auto* custom = new QLabel("Connecting…");
    DialogUtils::showLoading(/*dismissOnMaskClick=*/false, custom);
    auto* loading = top<LoadingOverlay>();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->view(), custom);
    // A point near the corner is on the mask, well away from the centred label. With dismissal
    // turned off neither this click nor Escape may close the box, only the explicit dismiss below.
    QTest::mouseClick(loading, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(loading, Qt::Key_Escape);
    EXPECT_EQ(DialogUtils::overlayCount(), 1);
    snapshot(&window, "loading_custom");
    DialogUtils::dismiss();
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
}

TEST_F(Overlays, DismissClosesTheTopmostFirst) {
    DialogUtils::showLoading();
    auto* view = new QLabel("dialog");
    DialogUtils::showDialog(view);
    DialogUtils::showToast("on top", 60000);
    // Three kinds are stacked so that each dismiss can be checked by type: the toast goes first,
    // then the dialog, then the loading box.
    EXPECT_EQ(DialogUtils::overlayCount(), 3);
    DialogUtils::dismiss();
    EXPECT_EQ(top<ToastOverlay>(), nullptr);
    EXPECT_NE(top<DialogOverlay>(), nullptr);
    DialogUtils::dismiss();
    EXPECT_EQ(top<DialogOverlay>(), nullptr);
    EXPECT_NE(top<LoadingOverlay>(), nullptr);
    DialogUtils::dismiss();
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
    DialogUtils::dismiss();  // nothing left: nothing happens
}

// A reply that arrives after the user opened a dialog closes the loading box under it, never
// the dialog or a toast.
TEST_F(Overlays, DismissLoadingClosesOnlyALoadingBox) {
    DialogUtils::showLoading();
    auto* view = new QLabel("dialog");
    DialogUtils::showDialog(view);
    DialogUtils::showToast("on top", 60000);
    // The loading box is the lowest of the three here, so it has to be found by its kind and not
    // by its place in the stack.
    DialogUtils::dismissLoading();
    EXPECT_EQ(top<LoadingOverlay>(), nullptr);
    EXPECT_NE(top<DialogOverlay>(), nullptr);
    EXPECT_NE(top<ToastOverlay>(), nullptr);
    EXPECT_EQ(DialogUtils::overlayCount(), 2);
    DialogUtils::dismissLoading();  // no loading box left: the others stay
    EXPECT_EQ(DialogUtils::overlayCount(), 2);
}

TEST_F(Overlays, DialogKeepsTheKeyboardInside) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* ok = new QPushButton("OK");
    auto* cancel = new QPushButton("Cancel");
    layout->addWidget(new QLabel("Sign out?"));
    layout->addWidget(ok);
    layout->addWidget(cancel);
    box->setStyleSheet("background: white;");
    DialogUtils::showDialog(box);
    auto* dialog = top<DialogOverlay>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->view()->geometry().center(), window.rect().center());
    // The label cannot take the focus, so OK is the first widget in the dialog that can.
    EXPECT_TRUE(ok->hasFocus());
    QTest::keyClick(ok, Qt::Key_Tab);
    EXPECT_TRUE(cancel->hasFocus());
    QTest::keyClick(cancel, Qt::Key_Tab);
    EXPECT_TRUE(ok->hasFocus());  // wraps instead of reaching the page below
    snapshot(&window, "dialog");
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
}

TEST_F(Overlays, WidgetFreeCodeToastsThroughThePresenter) {
    ToastPresenter::show("from a controller");
    auto* toast = top<ToastOverlay>();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message(), "from a controller");
}

TEST_F(Overlays, OverlaysFollowTheWindowSize) {
    DialogUtils::showLoading();
    auto* loading = top<LoadingOverlay>();
    ASSERT_TRUE(loading);
    window.resize(800, 600);
    // The overlay learns of the new size through events, so they are delivered before its geometry
    // is read.
    settle();
    EXPECT_EQ(loading->geometry(), window.rect());
    EXPECT_EQ(loading->contentRect().center(), window.rect().center());
}

TEST(WrapText, BreaksAtWordsAndCutsTheLastLine) {
    QFont f;
    f.setPixelSize(14);
    EXPECT_TRUE(wrapText("", f, 100, 3).isEmpty());
    EXPECT_EQ(wrapText("one\ntwo", f, 200, 3), (QStringList{"one", "two"}));
    // The limit drops "d" altogether, and the third line keeps its "c" with an ellipsis to show
    // that text is missing.
    const QStringList four = wrapText("a\nb\nc\nd", f, 200, 3);
    ASSERT_EQ(four.size(), 3);
    EXPECT_TRUE(four.last().startsWith("c"));
    EXPECT_TRUE(four.last().endsWith(QChar(0x2026)));
    const QFontMetrics fm(f);
    // Measured with the same font that did the wrapping, so the last line has to fit with its
    // ellipsis included.
    for (const QString& line : wrapText(QString("word ").repeated(50), f, 120, 3)) {
        EXPECT_LE(fm.horizontalAdvance(line), 120) << line.toStdString();
    }
}

}  // namespace
