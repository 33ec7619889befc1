// The home screen's parts on a real controller, offscreen: the header card and its time left,
// the connect bar's states and width, country groups, favorites, banner and unread dot,
// pull-to-refresh by drag, wheel and F5, and what keyboard and screen-reader users get.
#include "home_fixture.h"

#include "app/pages/home/home_view.h"
#include "common_widgets/refresh_controller.h"
#include "app/pages/home/remaining_time.h"
#include "app/pages/home/widgets/connect_bar.h"
#include "app/pages/home/widgets/header_card.h"
#include "app/pages/home/widgets/node_list.h"
#include "common_widgets/pull_to_refresh.h"
#include "app/pages/home/widgets/title_bar.h"
#include "app/app_utils/storage/config_storage.h"

#include <QAccessible>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace hometest;
using testsupport::runTask;
using testsupport::spin;
using testsupport::spinUntil;

namespace {

// Milliseconds, the unit of the stored expireTime and of RemainingTime::fromMs.
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;

class HomeViewTest : public HomeFixture {
protected:
    void TearDown() override {
        // The view goes first, while the services held by the base fixture still exist. A test
        // that never called show() has a null pointer here, and deleting null does nothing.
        delete m_view;
        HomeFixture::TearDown();
        // show() registered the view as the dialogs' host window. It is deleted by now, so the
        // shared pointer is cleared before the next test can use it.
        DialogUtils::setHostWindow(nullptr);
    }

    // Data loaded before this call is drawn on the first pass. Data changed afterwards needs a
    // controller notification and another settle(). The fixed size gives the mouse coordinates in
    // the tests a known layout.
    HomeView* show(HomeController* c) {
        m_view = new HomeView(c);
        m_view->resize(440, 760);
        m_view->show();
        DialogUtils::setHostWindow(m_view);
        settle();
        return m_view;
    }
    // Lets notifications reach the parts (they rebuild in the next frame) and layouts settle.
    static void settle() {
        // One round may not be enough: a rebuild in flush() posts layout events, and handling
        // those can ask for another frame. The fixed count also guarantees an end when something,
        // such as a running animation, keeps asking for frames.
        for (int i = 0; i < 3; ++i) {
            FrameScheduler::instance().flush();
            QApplication::processEvents();
        }
    }
    // Pins the clock and stores a record expiring `ms` from then.
    static void expiresIn(qint64 ms) {
        const qint64 now = 1'700'000'000'000;
        // With the clock frozen, the time left is exactly `ms` however slowly the test runs. For
        // 25 hours the record expires at 1'700'090'000'000, and the header still sees 90'000'000
        // ms left when it reads it.
        UserInfoStorage::setClockForTesting([now] { return now; });
        storeRecord(Json{{"expireTime", now + ms}, {"uuid", "u-1"}, {"nodeGroup", "1"}});
    }

    // Owned by the fixture through TearDown; null until show().
    HomeView* m_view = nullptr;
};

QString labelText(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

}  // namespace

// The header is built alone, without a HomeView, and every case runs through the same instance.
// That also covers the change between the days layout and the hours layout in both directions.
TEST_F(HomeViewTest, MembershipTimeLeftInDaysFromOneDayOnElseHoursAndMinutes) {
    struct Case {
        qint64 ms;
        QString shown;
    };
    // The cases sit on the edges. Exactly 24 hours is already "1 Days", one minute less switches
    // to hours and minutes. Parts of a unit are dropped, not rounded: 25 hours is 1 day, and 59
    // extra seconds leave "59 mins" as it is. The expiry check after the loop reads the record of
    // the last case, so the 30-day entry has to stay last.
    const Case cases[] = {
        {25 * kHour, "1 Days"},
        {24 * kHour, "1 Days"},
        {23 * kHour + 59 * kMinute, "23 h 59 mins"},
        {23 * kHour + 59 * kMinute + 59'000, "23 h 59 mins"},
        {59 * kMinute, "0 h 59 mins"},
        {30 * 24 * kHour + 5 * kHour, "30 Days"},
    };
    // The membership card needs a signed-in user who is not on a trial; with either of these
    // different, the kind asserted in the loop could be another one.
    StorageUtil::setToken(QStringLiteral("t"));
    StorageUtil::setFreeTrial(false);
    HomeController* c = makeController();
    HeaderSection header(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown.toStdString());
        expiresIn(k.ms);
        // No view is listening for notifications here, so the header has to be told by hand to
        // read the new record.
        header.refresh();
        ASSERT_EQ(header.kind(), HeaderSection::Kind::membership);
        EXPECT_EQ(header.remainingText(), k.shown);
        // Decides which labels to look for: days are split into a number label and a unit label,
        // while hours and minutes share a single label.
        const auto r = RemainingTime::fromMs(k.ms);
        if (r.inDays()) {
            EXPECT_EQ(labelText(header.card(), "remainingNumber"), QString::number(r.days));
            EXPECT_EQ(labelText(header.card(), "remainingUnit"), "Days");
        } else {
            EXPECT_EQ(labelText(header.card(), "remainingHours"), k.shown);
        }
        EXPECT_TRUE(header.card()->accessibleName().contains(k.shown));
    }
    // The expiry in local time; "expiry_date" is empty in English.
    EXPECT_EQ(labelText(header.card(), "expiryLine"),
              QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + 30 * 24 * kHour + 5 * kHour)
                  .toString("yyyy-MM-dd HH:mm:ss"));
}

// Takes one header through all four kinds: free trial, sign-in, renewal, membership. The backend's
// trial offer decides between the first two, the token and the stored expiry between the others.
// Each step changes one of these inputs, notifies and settles before it looks.
TEST_F(HomeViewTest, HeaderCardFollowsTrialSignInAndMembership) {
    HomeController* c = makeController();
    show(c);
    // Signed out with the backend offering a trial.
    runTask(c->fetchFreeTrialTime());
    settle();
    HeaderSection* header = m_view->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->kind(), HeaderSection::Kind::freeTrial);
    EXPECT_EQ(labelText(header->card(), "headerCardText"), "Sign up to get 15 mins");
    EXPECT_EQ(header->button()->text(), "Sign In");

    // Card buttons act once, then ignore taps for three seconds.
    QTest::mouseClick(header->button(), Qt::LeftButton);
    QTest::mouseClick(header->button(), Qt::LeftButton);
    EXPECT_EQ(uiLog.pushes, QStringList{"/login"});

    // The trial withdrawn: the sign-in card.
    s_server->setFault({{"path", "/v4/api/system/system_get_free_trial_time"}, {"status", 500}});
    // The backend now answers 500. A failed fetch counts as no offer, so the header drops the
    // trial card it was showing instead of keeping the earlier answer.
    runTask(c->fetchFreeTrialTime());
    settle();
    EXPECT_EQ(m_view->header()->kind(), HeaderSection::Kind::signIn);
    EXPECT_EQ(labelText(m_view->header()->card(), "headerCardText"), "You’re missing all the fun");
    EXPECT_EQ(m_view->header()->button()->text(), "Sign Up Now");
    // Cleared before the next fetchFreeTrialTime(), which would otherwise fail as well.
    s_server->clearFaults();

    // Signed in with the membership run out: renewal, whose button opens the shop's tab.
    signIn(c);
    // Comes after signIn() so that this record, expired one minute before the pinned time, is the
    // one the header reads.
    expiresIn(-kMinute);
    runTask(c->fetchFreeTrialTime());
    settle();
    EXPECT_EQ(m_view->header()->kind(), HeaderSection::Kind::renewal);
    EXPECT_EQ(m_view->header()->button()->text(), "Renew Now");
    QTest::mouseClick(m_view->header()->button(), Qt::LeftButton);
    EXPECT_EQ(uiLog.jumps, std::vector<int>{HomeController::kShopTab});

    expiresIn(3 * 24 * kHour);
    // Storing a record does not redraw anything by itself. This notification makes the header read
    // it, and settle() lets the change reach the widgets.
    c->notifySingleListener(HomeController::kUpdateHeader);
    settle();
    EXPECT_EQ(m_view->header()->kind(), HeaderSection::Kind::membership);
    EXPECT_EQ(labelText(m_view->header()->card(), "membershipTag"), "Standard");
    // The membership card leads to the check-in rewards.
    QPushButton* checkIn = m_view->header()->checkInButton();
    ASSERT_NE(checkIn, nullptr);
    EXPECT_EQ(checkIn->accessibleName(), "Daily Rewards");
    EXPECT_TRUE(checkIn->focusPolicy() & Qt::TabFocus);
    QTest::mouseClick(checkIn, Qt::LeftButton);
    // The list already holds "/login" from the first card, so only the newest entry is compared.
    EXPECT_EQ(uiLog.pushes.last(), "/dailyCheckIn");
}

// Follows the button through idle, working, connected, switching and connected again. The fake
// host's replies are held back, so that the states in between last until the test has looked at
// them.
TEST_F(HomeViewTest, ConnectBarStatesAndWidth) {
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    show(c);
    ConnectBar* bar = m_view->connectBar();
    ConnectButton* button = bar->button();
    EXPECT_FALSE(bar->isVisible()) << "no node selected";

    // With no tunnel up, toggling a node only selects it: the bar appears, but the button stays
    // idle and waits for its own tap.
    runTask(c->toggleConnect(nodeNamed(c, "Tokyo 01")));
    settle();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->countryLabel()->text(), "Japan");
    EXPECT_EQ(bar->nameLabel()->text(), "Tokyo 01");
    EXPECT_EQ(button->state(), ConnectButton::State::idle);
    EXPECT_EQ(button->text(), "Connect");
    EXPECT_EQ(button->width(), ConnectButton::kWideWidth);

    // A tap: working at once (narrow, disabled), the host is asked only after the pause.
    std::optional<tressel::MethodResult> held;
    // Keeps the reply object instead of answering, which freezes the connect halfway. A filled
    // `held` also marks the moment at which the host was asked.
    host->overrides["startVpn"] = [&](const tressel::MethodCall&, tressel::MethodResult r) { held = std::move(r); };
    // Started before the click, so the measured time covers the whole pause and cannot come out
    // shorter than it.
    QElapsedTimer sinceTap;
    sinceTap.start();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(button->state(), ConnectButton::State::working);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Loading...") << "what a screen reader hears";
    EXPECT_EQ(button->widthAnimation()->duration(), 300);
    EXPECT_EQ(button->widthAnimation()->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(spinUntil([&] { return held.has_value(); }));
    EXPECT_GE(sinceTap.elapsed(), ConnectBar::kTapDelayMs);
    // The shrinking has to be over by the time the host is asked; the wide button is only seen
    // again after the connect.
    EXPECT_EQ(button->width(), ConnectButton::kNarrowWidth);
    held->success(int32_t{0});
    // The override answered in place of the fake host's own start, so the test has to mark the
    // core as running itself.
    host->running = true;
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return button->state() == ConnectButton::State::connected;
    }));
    EXPECT_EQ(button->text(), "Disconnect");
    EXPECT_TRUE(button->isEnabled());
    // The state changes at once, but the width follows through an animation, so it gets a wait of
    // its own.
    ASSERT_TRUE(spinUntil([&] { return button->width() == ConnectButton::kWideWidth; }, 2s));

    // A tap on another node while connected: switching, narrow and orange, taps ignored.
    std::optional<tressel::MethodResult> heldSwitch;
    host->overrides["switchNode"] = [&](const tressel::MethodCall&, tressel::MethodResult r) {
        heldSwitch = std::move(r);
    };
    bool switched = false;
    // Not wrapped in runTask(), which would wait for the end of the switch. That end depends on
    // `heldSwitch` being answered further down, so the task runs on its own and reports through
    // `switched`.
    c->toggleConnect(nodeNamed(c, "Osaka 01")).then([&] { switched = true; });
    ASSERT_TRUE(spinUntil([&] { return heldSwitch.has_value(); }));
    settle();
    EXPECT_EQ(button->state(), ConnectButton::State::switching);
    EXPECT_FALSE(button->isEnabled());
    // The bar names the new node as soon as the switch begins, before the host has confirmed it.
    EXPECT_EQ(bar->nameLabel()->text(), "Osaka 01");
    heldSwitch->success(int32_t{0});
    ASSERT_TRUE(spinUntil([&] { return switched; }));
    settle();
    EXPECT_EQ(button->state(), ConnectButton::State::connected);
}

// The same tap on a group's header has two meanings: on a closed group it selects a random node,
// on an open one it closes the group. The chevron only opens and closes.
TEST_F(HomeViewTest, CountryGroupsExpandCollapseAndConnectARandomNodeWhenCollapsed) {
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    show(c);
    NodeListSection* list = m_view->nodeList();
    ASSERT_EQ(list->groupCount(), 6);
    EXPECT_TRUE(list->title()->isVisible());
    EXPECT_EQ(list->title()->text(), "Location");
    EXPECT_FALSE(list->emptyCard()->isVisible());

    // This pointer is used again after the second fetchNodes(), so the test relies on the list
    // keeping its group items across a refresh.
    CountryGroupItem* us = list->group(1);
    EXPECT_EQ(us->header()->text(), "United States");
    EXPECT_EQ(us->rowCount(), 0) << "closed groups have no rows";

    // A tap on the name of a closed group selects one of its nodes (not connected: no switch).
    QTest::mouseClick(us->header(), Qt::LeftButton, {}, QPoint(40, us->header()->height() / 2));
    // The tap starts a task with no visible end to wait for, so the loop runs for a moment. The
    // choice is random, which is why only the country is checked next.
    spin(50ms);
    ASSERT_TRUE(c->currentNode().has_value());
    EXPECT_EQ(c->currentNode()->country, QStringLiteral("United States"));
    EXPECT_FALSE(us->isExpanded());
    // Selecting a node while disconnected must not reach the host at all.
    EXPECT_TRUE(host->calls.empty());

    // The chevron opens it; its rows are named by country and node.
    QTest::mouseClick(us->expandButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(us->isExpanded());
    ASSERT_EQ(us->rowCount(), 2);
    EXPECT_EQ(us->row(0)->text(), "United States Los Angeles 01");
    EXPECT_EQ(us->row(1)->text(), "United States New York 01");
    // The open state is held in the controller under the group's index, not just in the widget.
    // This is how it survives the refetch below.
    EXPECT_TRUE(c->isGroupExpanded(1));

    // A row tap selects that node.
    QTest::mouseClick(us->row(1), Qt::LeftButton);
    spin(50ms);
    EXPECT_EQ(c->currentNode()->name, QStringLiteral("New York 01"));

    // Opened groups stay open across a refresh, by position.
    runTask(c->fetchNodes());
    settle();
    EXPECT_TRUE(m_view->nodeList()->group(1)->isExpanded());
    EXPECT_EQ(m_view->nodeList()->group(1)->rowCount(), 2);

    // With the group open, a tap on its header closes it and selects nothing new.
    const Node before = *c->currentNode();
    QTest::mouseClick(us->header(), Qt::LeftButton, {}, QPoint(40, us->header()->height() / 2));
    settle();
    EXPECT_FALSE(us->isExpanded());
    EXPECT_EQ(us->rowCount(), 0);
    // The node is compared by id with the copy taken before the tap.
    EXPECT_EQ(c->currentNode()->nodeid, before.nodeid);
}

TEST_F(HomeViewTest, HeartMakesAFavoriteThatTheFavoritesRowConnects) {
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    show(c);
    EXPECT_FALSE(m_view->favorites()->isVisible()) << "hidden without favorites";
    CountryGroupItem* japan = m_view->nodeList()->group(0);
    // Rows exist only while a group is open, so the heart cannot be reached before this.
    japan->setExpanded(true);
    settle();
    QToolButton* heart = japan->row(1)->heart();
    EXPECT_FALSE(heart->isChecked());
    EXPECT_EQ(heart->accessibleName(), "Favorites");
    QTest::mouseClick(heart, Qt::LeftButton);
    // The favorite is stored asynchronously and then announced, so each poll also settles the view
    // before it counts the chips.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return m_view->favorites()->chipCount() == 1;
    }));
    EXPECT_TRUE(m_view->favorites()->isVisible());
    // Fetched again from the view, not through `heart`, because an update may have rebuilt the
    // row.
    EXPECT_TRUE(m_view->nodeList()->group(0)->row(1)->heart()->isChecked());
    EXPECT_EQ(c->currentNode(), std::nullopt) << "the heart does not select";

    FavoriteChip* chip = m_view->favorites()->chip(0);
    EXPECT_EQ(chip->text(), "Osaka 01");
    QTest::mouseClick(chip, Qt::LeftButton);
    spin(50ms);
    // With no tunnel up, the chip does what a row does: it selects its node.
    EXPECT_EQ(c->currentNode()->name, QStringLiteral("Osaka 01"));

    // And off again.
    QTest::mouseClick(m_view->nodeList()->group(0)->row(1)->heart(), Qt::LeftButton);
    // Removing the last favorite hides the whole row, not just the chip.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !m_view->favorites()->isVisible();
    }));
}

TEST_F(HomeViewTest, EmptyListOffersToFetchAgain) {
    HomeController* c = makeController();
    s_server->setFault({{"path", "/v4/api/system/system_node"}, {"status", 503}});
    show(c);
    // The backend answers 503 and nothing was stored before, so the list stays empty and the card
    // with its button takes the place of the title.
    runTask(c->fetchNodes());
    settle();
    NodeListSection* list = m_view->nodeList();
    EXPECT_TRUE(list->emptyCard()->isVisible());
    EXPECT_FALSE(list->title()->isVisible());
    EXPECT_EQ(list->emptyButton()->text(), "Refreshing");
    // Has to come before the click, or the retry would meet the same 503.
    s_server->clearFaults();
    QTest::mouseClick(list->emptyButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return m_view->nodeList()->groupCount() == 6;
    }));
    EXPECT_FALSE(m_view->nodeList()->emptyCard()->isVisible());
    // The button does more than fetchNodes(): it also refreshes the user record. A count of one
    // shows that neither show() nor the failed fetch above had asked for it.
    EXPECT_EQ(s_server->requests("/v4/api/system/system_user_info").size(), 1u) << "the record first";
}

// Two tables of cases run against one view. Only a positive numeric id shows the banner, and only
// a signed-in user with an unread count above zero gets the dot.
TEST_F(HomeViewTest, BannerAndUnreadDotFollowTheStoredState) {
    HomeController* c = makeController();
    show(c);
    struct BannerCase {
        QString id;
        bool shown;
    };
    for (const BannerCase& k :
         {BannerCase{"0", false}, BannerCase{"", false}, BannerCase{"abc", false}, BannerCase{"12", true}}) {
        SCOPED_TRACE(k.id.toStdString());
        runTask(DisplayStorage::save(
            Json{{"announcementTitle", "Maintenance tonight"}, {"announcementId", k.id.toStdString()}}));
        c->notifySingleListener(HomeController::kUpdateAnnouncement);
        settle();
        EXPECT_EQ(m_view->banner()->isVisible(), k.shown);
    }
    // Works on what the last case left behind. The id "12" must stay at the end of the list, or
    // the banner would be hidden when it is clicked.
    EXPECT_EQ(m_view->banner()->text(), "Maintenance tonight");
    EXPECT_EQ(m_view->banner()->height(), AnnouncementBanner::kHeight);
    QTest::mouseClick(m_view->banner(), Qt::LeftButton);
    EXPECT_EQ(uiLog.pushes, QStringList{"/messageDetail"});

    // An empty `unread` means the key is left out of the record, which differs from a stored 0;
    // neither may show the dot. The failure message prints the missing value as -1.
    struct DotCase {
        bool token;
        std::optional<int> unread;
        bool dot;
    };
    for (const DotCase& k : {DotCase{false, 1, false}, DotCase{true, std::nullopt, false}, DotCase{true, 0, false},
                             DotCase{true, 3, true}}) {
        StorageUtil::setToken(k.token ? QStringLiteral("t") : QString());
        Json record{{"expireTime", UserInfoStorage::nowMs() + kHour}};
        if (k.unread) record["hasUnreadAnnouncement"] = *k.unread;
        storeRecord(record);
        c->notifySingleListener(HomeController::kUpdateHeader);
        settle();
        EXPECT_EQ(m_view->titleBar()->notificationButton()->hasDot(), k.dot) << k.token << " " << k.unread.value_or(-1);
    }
    QTest::mouseClick(m_view->titleBar()->notificationButton(), Qt::LeftButton);
    EXPECT_EQ(uiLog.pushes.last(), "/message");
}

// Three ways to start a refresh, one after the other on the same view. Each waits for the idle
// state and a pull distance of 0 before the next begins, and the request counts show that each
// started exactly one.
TEST_F(HomeViewTest, PullToRefreshByDragWheelAndF5) {
    HomeController* c = makeController();
    show(c);
    PullToRefreshArea* area = m_view->list();
    RefreshController* refresh = c->refreshController();
    QWidget* target = area->viewport();
    // Presses near the top, moves down in ten equal steps and releases. With 260 the pointer moves
    // 26 pixels a step and has covered 130 at step five. Drags of 100 or less skip the label
    // checks, since they are not meant to reach the trigger.
    auto drag = [&](int dy) {
        const QPoint start(200, 60);
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step) {
            // Built by hand so that the move carries the left button as held, which is what makes
            // it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy * step / 10)),
                             target->mapToGlobal(QPointF(start + QPoint(0, dy * step / 10))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            if (step == 5 && dy > 100) {
                // Halfway, either text can be right. The area's own pull distance decides, not the
                // distance the pointer has moved.
                EXPECT_EQ(area->headerLabel()->text(), area->pullDistance() >= PullToRefreshArea::kTriggerDistance
                                                           ? "Release to Refresh"
                                                           : "Pull to Refresh");
            }
        }
        if (dy > 100) EXPECT_EQ(area->headerLabel()->text(), "Release to Refresh");
        QTest::mouseRelease(target, Qt::LeftButton, {}, start + QPoint(0, dy));
    };

    // A short drag springs back.
    drag(60);
    EXPECT_EQ(area->phase(), PullToRefreshArea::Phase::idle);
    // Read right after the release with no turn of the loop: a pull that is too short must not
    // start anything, even briefly.
    EXPECT_EQ(refresh->state(), RefreshController::State::idle);

    // A long one refreshes, and the header stays until the refresh has finished.
    drag(260);
    EXPECT_EQ(refresh->state(), RefreshController::State::refreshing);
    EXPECT_EQ(area->headerLabel()->text(), "Refreshing...");
    ASSERT_TRUE(spinUntil([&] { return refresh->state() == RefreshController::State::completed; }));
    EXPECT_EQ(area->headerLabel()->text(), "Success");
    ASSERT_TRUE(
        spinUntil([&] { return area->pullDistance() == 0 && refresh->state() == RefreshController::State::idle; }));
    // One request for both drags together, so the short one fetched nothing, and neither did
    // show().
    EXPECT_EQ(s_server->requests("/v4/api/system/system_node").size(), 1u);
    EXPECT_TRUE(area->lastUpdatedLabel()->text().startsWith("Last Updated: "));

    // Scrolling up at the top pulls too. The refresh can finish within one pass of the
    // event loop, so the states are recorded rather than polled.
    QList<RefreshController::State> seen;
    // The lambda writes to the local `seen`, so the connection must be cut before that list goes
    // out of scope. Cutting it before F5 also keeps the key's states out of the record.
    const auto recorder =
        QObject::connect(refresh, &RefreshController::stateChanged, [&](RefreshController::State s) { seen << s; });
    // Six notches of 120 upwards while the list is at its top. However many of them are needed to
    // reach the trigger, they must add up to a single refresh.
    for (int i = 0; i < 6; ++i) {
        QWheelEvent wheel(QPointF(200, 60), target->mapToGlobal(QPointF(200, 60)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    ASSERT_TRUE(spinUntil([&] { return !seen.isEmpty() && seen.last() == RefreshController::State::idle; }));
    QObject::disconnect(recorder);
    EXPECT_EQ(seen.first(), RefreshController::State::refreshing);
    // The header has to be fully gone first, or the F5 step would start with some of the wheel's
    // pull still showing.
    ASSERT_TRUE(
        spinUntil([&] { return refresh->state() == RefreshController::State::idle && area->pullDistance() == 0; }));

    // F5 without any pull.
    m_view->activateWindow();
    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_F5);
    // The key starts the refresh within the event itself, so no wait is needed here.
    EXPECT_EQ(refresh->state(), RefreshController::State::refreshing);
    ASSERT_TRUE(
        spinUntil([&] { return refresh->state() == RefreshController::State::idle && area->pullDistance() == 0; }));
    // One request each for the long drag, the wheel and F5.
    EXPECT_EQ(s_server->requests("/v4/api/system/system_node").size(), 3u);
}

// A pull can begin on top of a button. Press, moves and release all go to the header, as they
// would with a real mouse, and the scroll area has to take the gesture over from it.
TEST_F(HomeViewTest, DragOverARowDoesNotTapIt) {
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    show(c);
    GroupHeader* header = m_view->nodeList()->group(0)->header();
    const QPoint start(40, header->height() / 2);
    QTest::mousePress(header, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 8; ++step) {
        // Steps of 30 pixels, 240 in all: far enough to be a pull and not a shaky tap.
        const QPoint at = start + QPoint(0, step * 30);
        QMouseEvent move(QEvent::MouseMove, QPointF(at), header->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(header, &move);
    }
    QTest::mouseRelease(header, Qt::LeftButton, {}, start + QPoint(0, 240));
    spin(50ms);
    EXPECT_FALSE(c->currentNode().has_value()) << "the pull swallowed the tap";
    // The button must also let go of its pressed look, although the release did not count as a
    // click.
    EXPECT_FALSE(header->isDown());
    // The pull may have started a refresh; it is allowed to finish before the view is torn down.
    ASSERT_TRUE(spinUntil([&] { return c->refreshController()->state() == RefreshController::State::idle; }));
}

TEST_F(HomeViewTest, KeyboardReachesEveryControlWithItsName) {
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    // The bar is hidden without a selected node, and a hidden button is not in the Tab chain, so
    // one is picked first.
    runTask(c->toggleConnect(nodeNamed(c, "Tokyo 01")));
    show(c);
    m_view->activateWindow();
    // Keyboard focus is only reported for a widget in the active window.
    QApplication::setActiveWindow(m_view);

    // Walk the Tab chain once round and note who got the keyboard.
    QStringList names;
    m_view->titleBar()->notificationButton()->setFocus(Qt::TabFocusReason);
    QWidget* first = QApplication::focusWidget();
    ASSERT_EQ(first, m_view->titleBar()->notificationButton());
    // Normally ends when the focus is back at the start. The limit of 40 stops the walk if the
    // chain never returns there.
    for (int i = 0; i < 40; ++i) {
        QWidget* w = QApplication::focusWidget();
        // The name a screen reader reads: the set name, else the button's text.
        QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(w);
        const QString name = ai ? ai->text(QAccessible::Name) : QString();
        // A control without a name is listed by its class name, so the failure message shows which
        // one it was.
        names << (name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name);
        QTest::keyClick(w, Qt::Key_Tab);
        if (QApplication::focusWidget() == first) break;
    }
    // The list is searched for whole entries, so "Japan" is not satisfied by "Japan 2".
    for (const char* expected : {"Notifications", "Japan", "Japan 2", "United States", "Hong Kong", "Connect"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected)))
            << expected << " in " << names.join(" | ").toStdString();
    }

    // Enter on a closed group's header selects one of its nodes; Space on the chevron opens it.
    CountryGroupItem* de = m_view->nodeList()->group(3);
    de->header()->setFocus();
    QTest::keyClick(de->header(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return c->currentNode() && c->currentNode()->country == QStringLiteral("Germany"); }));
    de->expandButton()->setFocus();
    QTest::keyClick(de->expandButton(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(de->isExpanded());
    EXPECT_EQ(de->row(0)->text(), "Germany Frankfurt 01");

    // The connect button's state changes reach the accessibility tree through its name.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(m_view->connectBar()->button());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), "Connect");
    // Sets the state directly on the controller with no host involved: only the way from the state
    // to the spoken name is tested. The same accessibility object is read before and after.
    c->updateConnectStatus(true);
    settle();
    EXPECT_EQ(button->text(QAccessible::Name), "Disconnect");
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(de->row(0));
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), "Germany Frankfurt 01");
}

// Another screen's controller drives the app's one connection; the home page's bar follows.
TEST_F(HomeViewTest, AConnectFromAnotherScreenMovesTheHomeBar) {
    // The least a second screen needs: a controller of its own that borrows the shared connection
    // service through the mixin. It has no link to the home controller, so whatever the home bar
    // shows can only have come through that service.
    class OtherScreen final : public BaseController, public ConnectMixin {
    public:
        explicit OtherScreen(ConnectionService* connection) : ConnectMixin(this, connection) {
            registerIds({QStringLiteral("updateConnect")});
        }
    };
    HomeController* c = makeController();
    signIn(c);
    runTask(c->fetchNodes());
    runTask(c->toggleConnect(nodeNamed(c, "Tokyo 01")));
    show(c);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(m_view->connectBar()->button());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), "Connect");

    OtherScreen other(m_connection.get());
    const Node london = nodeNamed(c, "London 01");
    // Called on the service, past the home controller. Tokyo is still the selected node there, so
    // the checks below also show the selection moving to London.
    EXPECT_EQ(runTask(other.connection().connect(london)), ConnectionService::Outcome::Connected);
    settle();
    // The home controller follows the connection but must not start one itself.
    EXPECT_EQ(host->count("startVpn"), 1);
    EXPECT_TRUE(c->isConnected());
    ASSERT_TRUE(c->currentNode());
    EXPECT_EQ(c->currentNode()->nodeid, london.nodeid);
    EXPECT_EQ(m_view->connectBar()->nameLabel()->text(), london.name.value_or(QString()));
    EXPECT_EQ(button->text(QAccessible::Name), "Disconnect");
    // The use date is stored and shows in the home list too.
    const auto latest = runTask(AppStorage::instance().getLatestUsedNode());
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->nodeid, london.nodeid);
    // The date in the loaded list must be the very one that was stored, not a second reading of
    // the clock.
    EXPECT_EQ(nodeNamed(c, "London 01").useDate, latest->useDate);

    // The way back also goes through the other screen, and the home bar has to follow again.
    runTask(other.stopVpn());
    settle();
    EXPECT_FALSE(c->isConnected());
    EXPECT_EQ(button->text(QAccessible::Name), "Connect");
    EXPECT_EQ(m_connection->state(), ConnectionService::State::Disconnected);
}

TEST_F(HomeViewTest, LatencyFiguresOnRowsAndGroupsAndTheTestButton) {
    // Only listens; no code accepts the connections. The system completes the handshake for a
    // listening socket, and that is enough for a node to count as answering.
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    int dead = 0;
    {
        // Borrows a free port and gives it back at the end of the block. Nothing listens there
        // afterwards, so connecting to it is refused at once instead of running into a long
        // timeout.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        dead = gone.serverPort();
    }
    struct Seed {
        const char* country;
        const char* flag;
        const char* name;
        bool answers;
    };
    // Japan has one node that answers and one that does not, the United States none. This gives a
    // group with a figure and a timed-out row, and a group that times out as a whole. Seven nodes
    // make five groups.
    const Seed seeds[] = {
        {"Japan", "jp", "Tokyo 01", true},          {"Japan", "jp", "Osaka 01", false},
        {"United States", "us", "Los Angeles 01", false}, {"United States", "us", "New York 01", false},
        {"Singapore", "sg", "Singapore 01", true},   {"Germany", "de", "Frankfurt 01", true},
        {"Hong Kong", "hk", "Hong Kong 01", true},
    };
    std::vector<Node> list;
    int n = 0;
    for (const Seed& s : seeds) {
        Node node;
        node.nodeid = QStringLiteral("local-%1").arg(++n);
        node.country = QString::fromUtf8(s.country);
        node.flag = QString::fromUtf8(s.flag);
        node.name = QString::fromUtf8(s.name);
        node.nodeIp = QStringLiteral("127.0.0.1");
        // Each node's port alone decides whether it answers, as all of them share the loopback
        // address.
        node.nodePort = QString::number(s.answers ? live.serverPort() : dead);
        node.nodeMethod = QStringLiteral("chacha20-ietf-poly1305");
        list.push_back(node);
    }
    HomeController* c = makeController();
    signIn(c);
    // Stored and loaded locally instead of fetched, so that the nodes point at the two ports above
    // and not at those of the backend's list.
    runTask(c->saveNode(list));
    runTask(c->loadNodes());
    show(c);
    NodeListSection* section = m_view->nodeList();
    ASSERT_EQ(section->groupCount(), 5);
    QPushButton* test = section->latencyButton();
    ASSERT_TRUE(test->isVisible());
    EXPECT_EQ(test->text(), "Test Latency");
    EXPECT_EQ(test->accessibleName(), test->text());
    CountryGroupItem* japan = section->group(0);
    CountryGroupItem* us = section->group(1);
    EXPECT_TRUE(japan->header()->figureText().isEmpty()) << "nothing measured yet";
    QTest::mouseClick(japan->expandButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(japan->rowCount(), 2);
    EXPECT_TRUE(japan->row(0)->figureText().isEmpty());

    QTest::mouseClick(test, Qt::LeftButton);
    // While the pass runs (on loopback it ends within a turn or two of the loop).
    EXPECT_FALSE(test->isEnabled());
    // No turn of the loop may come between the click and these checks, or the pass could already
    // be over.
    EXPECT_EQ(test->text(), "Testing…");
    EXPECT_EQ(test->accessibleName(), "Testing…");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return test->isEnabled();
    }));
    EXPECT_EQ(test->text(), "Test Latency");

    // The measured time differs from run to run, so only its form is checked: digits followed by
    // "ms".
    const QRegularExpression figure(QStringLiteral("^\\d+ ms$"));
    EXPECT_TRUE(figure.match(japan->header()->figureText()).hasMatch()) << japan->header()->figureText().toStdString();
    EXPECT_EQ(us->header()->figureText(), "Timeout") << "every node of the group refused";
    EXPECT_TRUE(figure.match(japan->row(0)->figureText()).hasMatch());
    EXPECT_EQ(japan->row(1)->figureText(), "Timeout");
    EXPECT_EQ(japan->row(1)->accessibleDescription(), "Timeout");
    EXPECT_TRUE(japan->header()->accessibleDescription().startsWith("Fastest Speed "));

    // Collapsed, "Fastest Speed" picks the node that answers, every time.
    QTest::mouseClick(japan->expandButton(), Qt::LeftButton);
    settle();
    // Repeated because an open choice between the two nodes could hit Tokyo by luck. Twenty hits
    // in a row would then have a chance of about one in a million.
    for (int i = 0; i < 20; ++i) {
        QTest::mouseClick(japan->header(), Qt::LeftButton, {}, QPoint(40, japan->header()->height() / 2));
        spin(5ms);
        ASSERT_EQ(c->currentNode()->name, QStringLiteral("Tokyo 01"));
    }
    EXPECT_TRUE(host->calls.empty());

    // The pictures, with Japan open, in both languages.
    QTest::mouseClick(japan->expandButton(), Qt::LeftButton);
    const QString dir = qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/screenshots/screens");
    QDir().mkpath(dir);
    // Switches the language under the living view. The Chinese checks read the widgets created in
    // English, so they also show that figures and button change their text in place.
    for (const LangType lang : {LangType::en, LangType::zhCN}) {
        const LocaleId locale = LangTypes::locale(lang);
        AppLocale::setupLocale(locale);
        AppLocaleHolder::instance().setupLocal(nullptr, locale);
        settle();
        if (lang == LangType::zhCN) {
            EXPECT_EQ(us->header()->figureText(), QStringLiteral("超时"));
            EXPECT_EQ(test->text(), QStringLiteral("测速"));
        }
        const QString file = dir + QStringLiteral("/home_latency_") + locale.name() + QStringLiteral(".png");
        ASSERT_TRUE(m_view->grab().save(file)) << file.toStdString();
    }
    // The locale is shared by the whole process, and the other tests compare English texts.
    AppLocale::setupLocale(LangTypes::locale(LangType::en));
    AppLocaleHolder::instance().setupLocal(nullptr, LangTypes::locale(LangType::en));
}
