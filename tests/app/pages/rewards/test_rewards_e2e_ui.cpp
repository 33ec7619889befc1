// The rewards screens end to end on the real router and shell against the devserver: check in
// and draw, bet on the lottery, link an inviter from a second account and see the inviter's
// count grow, open an announcement and see its dot go. Screenshots of the steps go to
// <build>/screenshots/rewards_e2e; the shell's Referrals and Notifications tabs to
// <build>/screenshots/screens/tab2_<lang>.png and tab3_<lang>.png.
#include "rewards_ui_fixture.h"

#include "app/pages/index/index_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/message/message_pages.h"
#include "app/pages/recommend/recommend_page.h"
#include "app/pages/rewards/check_in_page.h"
#include "app/pages/rewards/rewards_pages.h"
#include "app/pages/rewards/super_lotto_page.h"
#include "app/router/app_router.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "app/router/route_utils.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/reward_kit.h"
#include "common_widgets/primary_button.h"
#include "tressel_utils/event_bus.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace rewardstest;

namespace {

class RewardsEndToEnd : public RewardsUiFixture {
protected:
    void SetUp() override {
        RewardsUiFixture::SetUp();
        // Routes, providers and tabs live in process-wide registries, so what an earlier test left
        // is cleared before the pages register again. The navigator is read after initRoute()
        // because it belongs to the route configuration set up there.
        RouteRegisterImpl::instance().resetForTesting();
        RouteProviders::clearForTesting();
        IndexTabs::resetForTesting();
        IndexPage::provideRoute();
        MessagePages::registerPages();
        RewardsPages::registerPages();
        RecommendPages::registerTab();
        RouteUtils::initRoute(AppRouteConfig::standard());
        m_nav = RouteRegisterImpl::instance().routeConfig()->navigator();
        // Without transitions a page change does not leave two pages half visible, and the
        // screenshots show the finished screen.
        m_nav->setTransitionDuration(0);
        m_nav->resize(900, 860);
        m_nav->show();
        // Overlays must open over the navigator's window, where the test clicks them and takes its
        // screenshots.
        DialogUtils::setHostWindow(m_nav);
        settle();
    }
    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        // m_nav was taken from the configuration dropped here and must not be used after this
        // line. The overlays are closed before it, while their host window still exists.
        RouteRegisterImpl::instance().resetForTesting();
        DialogUtils::setHostWindow(nullptr);
        IndexTabs::resetForTesting();
        settle();
        RewardsUiFixture::TearDown();
    }

    // Finds a view of type W on the current route's page. It gives null while the page or the view
    // is not there yet, so callers poll it inside waitFor.
    template <class W>
    W* top() const {
        QWidget* page = m_nav->pageOf(m_nav->currentRoute());
        return page ? page->findChild<W*>() : nullptr;
    }
    // Looks through all the routes and not just the current one, because the shell can lie beneath
    // a pushed page.
    IndexPage* shell() const {
        for (Route* r : m_nav->routes()) {
            if (QWidget* p = m_nav->pageOf(r)) {
                if (auto* s = p->findChild<IndexPage*>()) return s;
            }
        }
        return nullptr;
    }
    // Shows a tab of the shell (leaving it first when it is already shown, so it starts again).
    template <class W>
    W* showTab(int index) {
        IndexPage* s = shell();
        if (!s) return nullptr;
        // Selecting the tab that is already shown would not be a change, so another is selected
        // first: tab 1 when 0 is wanted, otherwise tab 0. The tab is thereby entered again and
        // loads afresh.
        if (s->currentIndex() == index) s->selectTab(index == 0 ? 1 : 0);
        settle();
        s->selectTab(index);
        W* view = nullptr;
        // The view must be visible as well as found, since a tab that was left can still exist as
        // a hidden child. The check does not end the function, so after a timeout the caller may
        // get null or a hidden view.
        EXPECT_TRUE(waitFor([&] { return (view = s->findChild<W*>()) != nullptr && view->isVisible(); }));
        return view;
    }
    // The name carries its folder, as in "rewards_e2e/2_checked_in" or "screens/tab2_" plus the
    // language. A failed save ends this helper and marks the test failed, but the test's later
    // steps still run.
    void shot(const QString& name) {
        settle();
        const QString dir = QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/");
        QDir().mkpath(dir + "rewards_e2e");
        QDir().mkpath(dir + "screens");
        ASSERT_TRUE(m_nav->window()->grab().save(dir + name + ".png")) << name.toStdString();
        std::cout << "screenshot " << (dir + name).toStdString() << ".png" << std::endl;
    }
    // Finished loads of the Referrals tab's controller.
    int referralLoads() const {
        // Returns 0 while the tab or its controller does not exist, so the count can be polled
        // from the start.
        auto* page = shell() ? shell()->findChild<RecommendDesktopPage*>() : nullptr;
        return page && page->controller() ? page->controller()->loads() : 0;
    }
    // Accepts null because the tiles are read with value(2), which gives a null pointer when the
    // list is shorter. The result is then an empty text that does not match the expected number.
    static QString valueOf(StatTile* tile) { return tile ? tile->value() : QString(); }

    RouteNavigator* m_nav = nullptr;
};

}  // namespace

TEST_F(RewardsEndToEnd, DrawBetLinkAnInviterAndReadAMessage) {
    // Patched before the login, so the record fetched for the account already holds the 5 points.
    s_server->patchUser("demo", {{"checkinPoint", 5}});
    signIn();
    // Kept now, because the stored user changes when the second account registers, and this id is
    // then needed as the inviter's code.
    const QString demoId = UserInfoStorage::userId();
    RouteUtils::go("/");
    settle();

    // Check in and draw.
    s_server->control("POST", "draw", {{"next", "time"}});
    RouteUtils::push("/dailyCheckIn");
    CheckInView* checkIn = nullptr;
    // The condition also stores the view it finds. The next wait adds the first refresh, so the
    // tiles and rows are filled before they are read.
    ASSERT_TRUE(waitFor([&] { return (checkIn = top<CheckInView>()) != nullptr && DialogUtils::overlayCount() == 0; }));
    ASSERT_TRUE(waitFor([&] { return checkIn->controller()->refreshes() >= 1 && DialogUtils::overlayCount() == 0; }));
    EXPECT_EQ(valueOf(checkIn->tiles().value(2)), "5");
    const int rows = checkIn->rows().size();
    QTest::mouseClick(checkIn->drawButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return overlayView<RewardDialog>() != nullptr; }));
    shot("rewards_e2e/1_reward_dialog");
    QTest::mouseClick(overlayView<RewardDialog>()->acceptButton(), Qt::LeftButton);
    // Rows and points come from separate replies, so both must have arrived: one row more, and 5
    // points down to 4.
    ASSERT_TRUE(waitFor([&] { return checkIn->rows().size() == rows + 1 && valueOf(checkIn->tiles().value(2)) == "4"; }));
    shot("rewards_e2e/2_checked_in");
    RouteUtils::pop();
    settle();

    // Bet.
    RouteUtils::push("/superLotto");
    SuperLottoView* lotto = nullptr;
    ASSERT_TRUE(waitFor([&] { return (lotto = top<SuperLottoView>()) != nullptr; }));
    // Both loads answered (the request pipeline closes the topmost overlay with each answer).
    ASSERT_TRUE(waitFor([&] { return lotto->controller()->loads() >= 2 && DialogUtils::overlayCount() == 0; }));
    // Counted after both loads have answered; an earlier count could be zero, and the existing
    // bets would then pass for the new one.
    const int bets = lotto->betCards().size();
    QTest::mouseClick(lotto->joinButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return overlayView<BetDialog>() != nullptr; }));
    QTest::mouseClick(overlayView<BetDialog>()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return lotto->betCards().size() == bets + 1; }));
    shot("rewards_e2e/3_bet_placed");
    RouteUtils::pop();
    settle();

    // The inviter's count before.
    RecommendView* referrals = showTab<RecommendView>(IndexTabs::kRecommendations);
    ASSERT_NE(referrals, nullptr);
    ASSERT_TRUE(waitFor([&] { return referralLoads() >= 1; }));
    // The code shown on the tab is the account's own id, which is what a second account enters to
    // link to it.
    ASSERT_EQ(referrals->codeRow()->text(), demoId);
    const int invited = referrals->recordCards().size();

    // A second account links the demo account as its inviter.
    const QString second = QStringLiteral("e2e%1").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(testsupport::runTask(RequestManager::usernameReg(second, QStringLiteral("secret123"), QString())).isSuccess());
    // Registration went straight through the request and not through a login page, so the event
    // that tells the app about the new account is sent by hand.
    GlobalEventBus::dispatchEvent(LoginEvent{true});
    // Read before the tab is entered again, so the wait needs a load that finishes afterwards and
    // not one made for the demo account.
    int loads = referralLoads();
    referrals = showTab<RecommendView>(IndexTabs::kRecommendations);
    ASSERT_TRUE(waitFor([&] { return referralLoads() > loads; }));
    ASSERT_NE(referrals->bindButton(), nullptr);
    // Shows that the tab now belongs to the second account. Otherwise the demo account would be
    // linked to itself.
    ASSERT_NE(referrals->codeRow()->text(), demoId);
    QTest::mouseClick(referrals->bindButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return overlayView<LinkInviterDialog>() != nullptr; }));
    QTest::keyClicks(overlayView<LinkInviterDialog>()->field(), demoId);
    shot("rewards_e2e/4_link_inviter");
    // The Return key submits the dialog, so this step needs no click on a button.
    QTest::keyClick(overlayView<LinkInviterDialog>()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return referrals->inviterValue() != nullptr; }));
    EXPECT_EQ(qobject_cast<QLabel*>(referrals->inviterValue())->text(), demoId);
    // The button and the inviter's value replace each other: once an inviter is linked, no second
    // one can be chosen here.
    EXPECT_EQ(referrals->bindButton(), nullptr);

    // Back to the demo account: one more invitation.
    signIn();
    // The same steps as for the second account: sign in, announce it, enter the tab again, then
    // wait for a newer load before counting.
    GlobalEventBus::dispatchEvent(LoginEvent{true});
    loads = referralLoads();
    referrals = showTab<RecommendView>(IndexTabs::kRecommendations);
    ASSERT_TRUE(waitFor([&] { return referralLoads() > loads; }));
    EXPECT_EQ(referrals->recordCards().size(), invited + 1);
    // The tile's text is built from the same number as the cards, so the total and the list must
    // agree.
    EXPECT_EQ(valueOf(referrals->countTile()), S::current().people_amount(QString::number(invited + 1)));
    shot("rewards_e2e/5_invited");

    // Open an unread announcement; back on the list its dot is gone.
    MessageListView* list = showTab<MessageListView>(IndexTabs::kNotifications);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return !list->rows().isEmpty(); }));
    // Takes the first row that has a dot. A result of -1 means that no announcement is unread, and
    // the test stops before using it as an index.
    int unread = -1;
    for (int i = 0; i < list->rows().size(); ++i) {
        if (list->rows()[i]->unreadDot()) {
            unread = i;
            break;
        }
    }
    ASSERT_GE(unread, 0);
    // Kept as text because the row widgets may be rebuilt when the list loads again. The title
    // identifies the announcement on the detail page and again after the return.
    const QString title = list->rows()[unread]->accessibleName();
    shot("rewards_e2e/6_messages");
    list->rows()[unread]->setFocus();
    // Opens the row by keyboard, which also shows that a row can be used without a mouse.
    QTest::keyClick(list->rows()[unread], Qt::Key_Return);
    MessageDetailView* detail = nullptr;
    ASSERT_TRUE(waitFor([&] { return (detail = top<MessageDetailView>()) != nullptr && detail->titleLabel()->accessibleName() == title; }));
    shot("rewards_e2e/7_message_detail");
    RouteUtils::pop();
    // The rows are fetched anew on each try. The index is checked against the size first, then the
    // title, so a shorter or reordered list is not mistaken for a message that lost its dot.
    ASSERT_TRUE(waitFor([&] {
        const auto rows = list->rows();
        return unread < rows.size() && rows[unread]->accessibleName() == title && !rows[unread]->unreadDot();
    }));
    shot("rewards_e2e/8_message_read");

    // The shell's Referrals and Notifications tabs in both languages.
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        const QString name = LangTypes::locale(lang).name();
        // showTab() leaves the tab and enters it again when it is already open, so the screenshot
        // is taken of a freshly shown view after the change of language.
        referrals = showTab<RecommendView>(IndexTabs::kRecommendations);
        ASSERT_TRUE(waitFor([&] { return referrals->recordCards().size() == invited + 1; }));
        shot("screens/tab2_" + name);
        list = showTab<MessageListView>(IndexTabs::kNotifications);
        ASSERT_TRUE(waitFor([&] { return !list->rows().isEmpty(); }));
        shot("screens/tab3_" + name);
    }
}
