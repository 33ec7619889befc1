// The tab pages, the copy row and the code cells, driven as a user would: mouse, keyboard.
#include "app/app_utils/mixins/tab_mixin.h"
#include "app/widgets/code_cells.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/tab_pages.h"
#include "app_assets/s.h"
#include "common_utils/utils/toast_presenter.h"
#include "tressel_utils/base_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Places each widget in a shown window, sends it mouse and key events, and checks the widget
// together with what it affects: the bound controller, the clipboard or the captured toasts. The
// small controller here joins the tab mixin to BaseController and names the tab index as an id to
// notify. Tab pages and controller are checked in both directions, a tap changing the index and an
// index change moving the page.
class TabController final : public BaseController, public TabMixin<TabController> {
public:
    QStringList shouldNotifyIds() const override { return {kUpdateTabIndex}; }
};

class KitWidgets : public ::testing::Test {
protected:
    QWidget window;
    QStringList toasts;
    void SetUp() override {
        // A layout created with the window as parent installs itself there. Widgets added later
        // become children of the window and are deleted with it, so the tests never delete them.
        new QVBoxLayout(&window);
        window.resize(480, 400);
        // The callback captures the fixture, so TearDown has to uninstall it before the fixture is
        // destroyed.
        ToastPresenter::install([this](const QString& m) { toasts << m; });
    }
    void TearDown() override { ToastPresenter::install({}); }
    void show() {
        window.show();
        window.activateWindow();
        // Key and focus checks need an active window. This ASSERT returns from show() alone; the
        // test body carries on after a failure.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

TEST_F(KitWidgets, TabSwitchKeepsTypedTextAndFollowsTheController) {
    auto* first = new QLineEdit;
    first->setObjectName("first");
    auto* second = new QLineEdit;
    second->setObjectName("second");
    auto* tabs = new TabPages({"Username", "Email"}, QList<QWidget*>{first, second});
    window.layout()->addWidget(tabs);
    TabController c;
    c.onPageInit();
    tabs->bind(&c);
    show();

    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    QTest::keyClicks(first, "alice");

    // A tap on the title goes through the controller, which moves the page.
    QTest::mouseClick(tabs->tabBar()->button(1), Qt::LeftButton);
    // The index and the visible page are polled, so the test does not depend on the change
    // arriving within the click itself.
    QTRY_COMPARE(c.currentTabIndex(), 1);
    QTRY_VERIFY(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(tabs->tabBar()->button(1)->isChecked());
    EXPECT_FALSE(tabs->tabBar()->button(0)->isChecked());
    QTest::keyClicks(second, "a@b.cc");

    // The controller alone moves it back; both texts are still there.
    c.setCurrentTabIndex(0);
    QTRY_VERIFY(first->isVisible());
    EXPECT_EQ(first->text(), "alice");
    EXPECT_EQ(second->text(), "a@b.cc");
    EXPECT_EQ(tabs->tabBar()->button(0)->accessibleName(), "Username");
    EXPECT_EQ(tabs->tabBar()->button(1)->accessibleName(), "Email");

    // Keyboard: Right on the focused title selects the next tab, Tab reaches the page.
    tabs->tabBar()->button(0)->setFocus();
    QTest::keyClick(tabs->tabBar()->button(0), Qt::Key_Right);
    QTRY_COMPARE(c.currentTabIndex(), 1);
    // Right leaves the focus on the tab titles, and a single Tab then enters the visible page
    // instead of stepping through further titles.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    // A hidden page is out of the keyboard order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), first);
}

// Showing the window builds page 0 and the jump to 2 builds a second one, so the count stays at 2
// when both are revisited. Page 1 is never viewed and never built. Index 7 is outside 0 to 2 and
// leaves the current page alone.
TEST_F(KitWidgets, PagesBuiltOnFirstViewAndKept) {
    int built = 0;
    auto* tabs = new TabPages({"A", "B", "C"}, [&built](int i) {
        ++built;
        auto* e = new QLineEdit;
        e->setObjectName(QStringLiteral("page%1").arg(i));
        return e;
    });
    window.layout()->addWidget(tabs);
    show();
    EXPECT_EQ(built, 1);
    tabs->setCurrentIndex(2);
    EXPECT_EQ(built, 2);
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(2);
    EXPECT_EQ(built, 2);
    tabs->setCurrentIndex(7);  // ignored
    EXPECT_EQ(tabs->currentIndex(), 2);
}

TEST_F(KitWidgets, CopyRowCopiesAndToasts) {
    // The shown label and the copied value are separate arguments, so the clipboard gets "10086"
    // without the "User ID:" part.
    auto* row = new CopyRow(QStringLiteral("User ID:10086"), QStringLiteral("10086"));
    window.layout()->addWidget(row);
    show();
    EXPECT_EQ(row->accessibleName(), "User ID:10086");
    EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);
    QSignalSpy copied(row, &CopyRow::copied);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10086");
    EXPECT_EQ(toasts, QStringList{S::current().copySuccess()});
    // Emptying the clipboard shows that the keys copy again and that the text is not left from the
    // click. The count of 3 is one click, one Space and one Return.
    QGuiApplication::clipboard()->clear();
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10086");
    EXPECT_EQ(copied.count(), 3);
}

// Typing "1a2 3" leaves "123", as the letter and the space are dropped. Of "45", the 4 fills the
// last cell and emits completed, and the 5 finds no room, so the signal comes once.
TEST_F(KitWidgets, CodeCellsTakeFourDigitsOnly) {
    auto* cells = new CodeCells(QStringLiteral("Enter Code"));
    window.layout()->addWidget(cells);
    show();
    EXPECT_EQ(cells->accessibleName(), "Enter Code");
    QSignalSpy done(cells, &CodeCells::completed);
    cells->setFocus();
    QTest::keyClicks(cells, "1a2 3");
    EXPECT_EQ(cells->text(), "123");
    EXPECT_EQ(done.count(), 0);
    QTest::keyClicks(cells, "45");
    EXPECT_EQ(cells->text(), "1234");
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), "1234");
    QTest::keyClick(cells, Qt::Key_Backspace);
    EXPECT_EQ(cells->text(), "123");
}

}  // namespace
