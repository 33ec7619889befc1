// The page shell: six tabs on the rail, pages built on first show and kept, the tab
// helper's rules, keyboard use and both languages.
#include "app/pages/index/index_controller.h"
#include "app/pages/index/index_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/index/navigation_rail.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_providers.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/preferences_access.h"
#include "tressel_utils/widgets/page_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Builds the shell through its registered route, as the router would, and drives it through the
// static tab helper. Tabs and routes are static tables, so each test clears them before building.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        PreferencesAccess::reset();
        AppAssets::setRoot(qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/out/data/tressel_assets"));
        IndexTabs::resetForTesting();
        RouteProviders::clearForTesting();
        IndexPage::provideRoute();
        // Tables are cleared and the asset root set before this build, because the shell reads
        // them while it is constructed and shown.
        m_holder.reset(
            RouteProviders::provided(QStringLiteral("/"))->build(nullptr, RouterState::from(QStringLiteral("/"))));
        ASSERT_NE(m_holder, nullptr);
        m_holder->resize(800, 600);
        m_holder->show();
        // findChild searches descendants only, so this relies on the route wrapping the page in an
        // outer widget.
        m_page = m_holder->findChild<IndexPage*>();
        ASSERT_NE(m_page, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The shell is deleted before the tab table is reset, so no live page outlasts its
        // entries.
        m_holder.reset();
        IndexTabs::resetForTesting();
    }

    std::unique_ptr<QWidget> m_holder;
    // Owned by m_holder and dangling once that is reset.
    IndexPage* m_page = nullptr;
};

TEST_F(Shell, SixTabsLabelledByKeyInBothLanguages) {
    ContextAssetExtension::saveLang(m_page, LangType::en);
    const QStringList en{"Home", "Subscribe", "Referrals", "Notifications", "Account Settings", "More"};
    NavigationRail* rail = m_page->rail();
    ASSERT_EQ(rail->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rail->button(i)->text(), en[i]);
        EXPECT_EQ(rail->button(i)->accessibleName(), en[i]);
        EXPECT_FALSE(rail->button(i)->icon().isNull());
    }
    // The language changes under the live shell: the same rail must relabel its buttons without
    // being rebuilt.
    ContextAssetExtension::saveLang(m_page, LangType::zhCN);
    const QStringList zh{"首页", "订阅", "推荐", "消息通知", "账户设置", "更多"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rail->button(i)->text(), zh[i]);
}

TEST_F(Shell, FirstTabAtStartAndPagesBuiltOnFirstShowThenKept) {
    EXPECT_EQ(m_page->currentIndex(), 0);
    EXPECT_TRUE(m_page->rail()->button(0)->isChecked());
    PageView* pages = m_page->pages();
    // Kept to compare the pointer later: an equal address after returning to tab 0 shows that the
    // page was kept, not recreated.
    QWidget* home = pages->pageWidget(0);
    ASSERT_NE(home, nullptr);
    // A null widget means the page has not been built; at the start that holds for tabs 1 to 5.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(pages->pageWidget(i), nullptr) << i;

    BottomNavUtils::jumpTo(3);
    QApplication::processEvents();
    EXPECT_EQ(m_page->currentIndex(), 3);
    EXPECT_TRUE(m_page->rail()->button(3)->isChecked());
    EXPECT_EQ(pages->currentPage(), 3);
    EXPECT_NE(pages->pageWidget(3), nullptr);
    EXPECT_EQ(pages->pageWidget(1), nullptr);  // jumped over without being shown

    BottomNavUtils::jumpTo(0);
    EXPECT_EQ(pages->pageWidget(0), home);
}

TEST_F(Shell, JumpToTheSameTabOrOutOfRangeChangesNothing) {
    BottomNavUtils::jumpTo(1);
    // The spies are created after the first jump so that its signals are not counted. Valid
    // indexes are 0 to 5, so 6 and -1 are the nearest values outside on each side.
    QSignalSpy changes(m_page->pages(), &PageView::currentPageChanged);
    QSignalSpy selected(m_page->rail(), &NavigationRail::destinationSelected);
    BottomNavUtils::jumpTo(1);
    BottomNavUtils::jumpTo(6);
    BottomNavUtils::jumpTo(-1);
    QApplication::processEvents();
    EXPECT_EQ(m_page->currentIndex(), 1);
    EXPECT_EQ(m_page->pages()->currentPage(), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(Shell, JumpWithoutAShellDoesNothing) {
    // Deletes the shell at once, so the helper must have dropped its reference by the time of the
    // next call.
    m_holder.reset();
    BottomNavUtils::jumpTo(2);  // must not touch the deleted shell
    SUCCEED();
}

TEST_F(Shell, RailWorksByMouseAndKeyboard) {
    QTest::mouseClick(m_page->rail()->button(2), Qt::LeftButton);
    EXPECT_EQ(m_page->currentIndex(), 2);
    EXPECT_EQ(m_page->pages()->currentPage(), 2);

    // Arrow keys are checked for moving the focus and Space for selecting: Down takes the focus
    // from 2 to 3, and Space then makes 3 current.
    m_page->rail()->button(2)->setFocus();
    QTest::keyClick(m_page->rail()->button(2), Qt::Key_Down);
    EXPECT_TRUE(m_page->rail()->button(3)->hasFocus());
    QTest::keyClick(m_page->rail()->button(3), Qt::Key_Space);
    EXPECT_EQ(m_page->currentIndex(), 3);
    QTest::keyClick(m_page->rail()->button(3), Qt::Key_Up);
    EXPECT_TRUE(m_page->rail()->button(2)->hasFocus());
}

// A tab's selected picture is drawn when it is first selected, by a click or by the shell;
// it must be there whenever the tab shows as selected, and the plain picture must stay.
TEST_F(Shell, ASelectedTabShowsItsSelectedPicture) {
    NavigationRail* rail = m_page->rail();
    // QIcon falls back to another state's picture when the requested one is missing. An undrawn
    // selected picture would therefore equal the plain one, which is why the checks below look for
    // a difference.
    const auto picture = [&](int i, QIcon::State state) {
        return rail->button(i)->icon().pixmap(QSize(24, 24), QIcon::Normal, state).toImage();
    };
    // Taken before other tabs are selected, as the reference for the last check.
    const QImage plainHome = picture(0, QIcon::Off);
    EXPECT_NE(picture(0, QIcon::On), plainHome);

    QTest::mouseClick(rail->button(3), Qt::LeftButton);
    ASSERT_TRUE(rail->button(3)->isChecked());
    EXPECT_NE(picture(3, QIcon::On), picture(3, QIcon::Off));
    // Selects without a click, the second way a picture comes to be drawn.
    rail->setSelectedIndex(5);
    EXPECT_NE(picture(5, QIcon::On), picture(5, QIcon::Off));
    EXPECT_EQ(picture(0, QIcon::Off), plainHome);
}

// Does without the fixture because the page builder has to be registered before the shell is
// built.
TEST(ShellTabs, APartHandsInItsPage) {
    IndexTabs::resetForTesting();
    RouteProviders::clearForTesting();
    int built = 0;
    // The builder receives the tab index, here 0, which gives the label "home 0". It counts its
    // calls through a reference to a local.
    IndexTabs::setPage(IndexTabs::kHome, [&built](int index) {
        ++built;
        return new QLabel(QStringLiteral("home %1").arg(index));
    });
    IndexPage::provideRoute();
    std::unique_ptr<QWidget> holder(
        RouteProviders::provided(QStringLiteral("/"))->build(nullptr, RouterState::from(QStringLiteral("/"))));
    holder->resize(800, 600);
    holder->show();
    QApplication::processEvents();
    auto* page = holder->findChild<IndexPage*>();
    auto* label = qobject_cast<QLabel*>(page->pages()->pageWidget(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("home 0"));
    BottomNavUtils::jumpTo(1);
    BottomNavUtils::jumpTo(0);
    // Tab 0 was shown, left and shown again, yet the builder ran once.
    EXPECT_EQ(built, 1);
    // Removes the builder from the static table before the counter it refers to goes out of scope.
    IndexTabs::resetForTesting();
}

}  // namespace
