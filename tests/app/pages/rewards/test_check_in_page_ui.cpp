// The check-in screen offscreen against the devserver, with the app's own overlays: the
// draw's animated panel while the request runs, the reward dialog and then the refresh, a
// refused draw that shows only its toast, the code rows ("Unused" red and leading to the
// redeem screen, "Used" green and inert), an odd list reply, the inert ad button, keyboard
// reach, and the screenshots in both languages.
#include "rewards_ui_fixture.h"

#include "app/pages/rewards/check_in_page.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/reward_kit.h"
#include "app/widgets/tab_pages.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/pull_to_refresh.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace rewardstest;

namespace {

// A refresh is recognised by one request to each of kTimes, kCodes and kUser, while kBox is the
// draw itself. Keeping them apart lets a test show that a draw was sent but no refresh followed.
const std::string kTimes = "/v4/api/system/system_checkin_reward_query";
const std::string kCodes = "/v4/api/system/system_cdkey_reward_query";
const std::string kBox = "/v4/api/system/system_checkin_box_open";
const std::string kUser = "/v4/api/system/system_user_info";

class CheckInPageTest : public RewardsUiFixture {
protected:
    void SetUp() override {
        RewardsUiFixture::SetUp();
        s_server->patchUser("demo", {{"checkinPoint", 5}});
        signIn();
    }
    void TearDown() override {
        m_view = nullptr;
        m_controller.reset();
        RewardsUiFixture::TearDown();
    }

    // The screen as the route builds it, pushes recorded instead of routed.
    void open() {
        // The overlays, toasts and clipboard stay the app's own; replacing push alone keeps the
        // test on this screen when a code leads away from it.
        CheckInUi ui = CheckInScreen::standardUi();
        ui.push = [this](QString location, QVariant) { pushes << location; };
        m_controller = std::make_unique<CheckInController>(ui);
        m_view = new CheckInView(m_controller.get());
        show(m_view);
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        // The refresh count alone is not enough: a loading box still on screen could take the
        // click that a test sends next.
        ASSERT_TRUE(waitFor([&] { return m_controller->refreshes() >= 1 && DialogUtils::overlayCount() == 0; }));
    }
    // Switches through a real click on the tab bar, so the link from the bar to the controller is
    // tested along the way.
    void selectCodes() {
        QTest::mouseClick(m_view->tabBar()->button(1), Qt::LeftButton);
        settle();
        ASSERT_EQ(m_controller->tab(), 1);
    }
    // A push button paints its text with the ButtonText role and a label with WindowText, so the
    // role follows the widget's type. Polishing first applies the style; without it the palette
    // could still hold the default colours.
    QString statusColorName(QWidget* status) {
        status->ensurePolished();
        const QPalette::ColorRole role = qobject_cast<QPushButton*>(status) ? QPalette::ButtonText : QPalette::WindowText;
        return status->palette().color(role).name();
    }

    std::unique_ptr<CheckInController> m_controller;
    CheckInView* m_view = nullptr;
    QStringList pushes;
};

}  // namespace

TEST_F(CheckInPageTest, TheScreenShowsTheRecordAndListsAndEveryControlIsReachedByName) {
    // One reward of each kind to list.
    s_server->control("POST", "draw", {{"next", "code"}});
    // Sends the draw directly, without the page, so no animation or dialog opens. The two draws
    // take the 5 points from SetUp down to 3.
    ASSERT_TRUE(testsupport::runTask(RequestManager::checkInBox()).isSuccess());
    s_server->control("POST", "draw", {{"next", "time"}});
    ASSERT_TRUE(testsupport::runTask(RequestManager::checkInBox()).isSuccess());
    for (LangType lang : LangTypes::all) {
        // The language is set before open(), so the view is built with its texts in that language.
        AppLocale::setupLocale(LangTypes::locale(lang));
        open();
        const S s = S::current();
        const auto info = UserInfoStorage::loadUserInfo();
        ASSERT_TRUE(info.has_value());
        const auto tiles = m_view->tiles();
        ASSERT_EQ(tiles.size(), 3);
        // The expected numbers come from the stored user record, because the draws above change
        // the totals. The points can be a literal, as 5 minus two draws is 3.
        EXPECT_EQ(tiles[0]->value(), info->cumulativeCheckinReward->toString() + " " + s.minutes());
        EXPECT_EQ(tiles[1]->value(), info->cumulativeCheckinCount->toString() + " " + s.times());
        EXPECT_EQ(tiles[2]->value(), "3");
        EXPECT_EQ(m_view->rows().size(), int(m_controller->timeRewards().size()));
        EXPECT_GE(m_view->rows().size(), 1);
        EXPECT_EQ(m_view->drawButton()->text(), s.go_draw_reward());

        const QString name = LangTypes::locale(lang).name();
        screenshot("dailyCheckIn_" + name);
        selectCodes();
        // These two checks stop the test on failure, because codeRewards()[0] is read below and
        // would be out of range on an empty list.
        ASSERT_EQ(m_view->rows().size(), int(m_controller->codeRewards().size()));
        ASSERT_GE(m_view->rows().size(), 1);
        // Walks the controls in keyboard order and gathers their accessible names. A control that
        // cannot be reached by Tab is missing from the list even when it is visible.
        const auto chain = tabChain(m_view);
        expectNamedByText(chain);
        QStringList names;
        for (QWidget* w : chain) names << w->accessibleName();
        // Covers the ad button, the draw button, both tabs, the "Unused" status button and the
        // copy row, which is named by the code it holds.
        for (const QString& expected : {s.nonsupport(), s.go_draw_reward(), s.time_rewards_tab(), s.code_rewards_tab(),
                                        s.unused(), m_controller->codeRewards()[0].code.value()}) {
            EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " in " << names.join("|").toStdString();
        }
        if (lang == LangType::en) screenshot("dailyCheckIn_codes_" + name);
        // The view was built on a raw pointer to the controller, so the view goes first and the
        // controller after it. open() then makes a new pair for the next language.
        m_layout->removeWidget(m_view);
        delete m_view;
        m_view = nullptr;
        m_controller.reset();
    }
}

TEST_F(CheckInPageTest, AWonDrawRunsTheAnimationWhileTheRequestRunsThenTheDialogThenTheRefresh) {
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        open();
        s_server->control("POST", "draw", {{"next", "time"}});
        // A slow answer, so the running animation can be seen.
        s_server->setFault({{"path", kBox}, {"delayMs", 1500}, {"times", 1}});
        s_server->clearRequests();
        // Saved before the click, so the later wait needs a refresh that finishes after the draw;
        // the one from open() already counts.
        const int refreshes = m_controller->refreshes();
        QTest::mouseClick(m_view->drawButton(), Qt::LeftButton);
        // The panel must appear within the 1500 ms delay set on the box request, which also leaves
        // time for the motion check, the mask click and the screenshot below.
        ASSERT_TRUE(waitFor([] { return overlayView<DrawAnimationPanel>() != nullptr; }));
        DrawAnimationPanel* panel = overlayView<DrawAnimationPanel>();
        auto* overlay = qobject_cast<Overlay*>(panel->parentWidget());
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->contentRect().height(), DrawAnimationPanel::kPanelHeight);
        // An alpha of 102 out of 255 is 40 percent black.
        EXPECT_EQ(overlay->maskColor(), QColor(0, 0, 0, 102));
        EXPECT_FALSE(overlay->dismissOnMaskClick());
        // The phase is read twice, 150 ms apart. A panel that is shown but whose animation does
        // not run would give the same value both times.
        const qreal before = panel->animation()->phase();
        testsupport::spin(150ms);
        EXPECT_NE(panel->animation()->phase(), before) << "the box moves";
        // A click on the mask does not end it.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_NE(overlayView<DrawAnimationPanel>(), nullptr);
        screenshot("dailyCheckIn_draw_" + LangTypes::locale(lang).name());

        ASSERT_TRUE(waitFor([] { return overlayView<RewardDialog>() != nullptr; }));
        EXPECT_EQ(overlayView<DrawAnimationPanel>(), nullptr) << "the panel ends with the answer";
        RewardDialog* dialog = overlayView<RewardDialog>();
        EXPECT_TRUE(dialog->messageLabel()->text().startsWith("You won")) << dialog->messageLabel()->text().toStdString();
        EXPECT_EQ(dialog->acceptButton()->text(), S::current().accept());
        EXPECT_FALSE(qobject_cast<Overlay*>(dialog->parentWidget())->dismissOnMaskClick());
        // The refresh waits for the dialog's answer. If the two ran side by side, the rows and
        // tiles would change behind the open dialog.
        EXPECT_EQ(count(kTimes), 0u) << "nothing is refreshed while the dialog is up";
        screenshot("dailyCheckIn_reward_" + LangTypes::locale(lang).name());

        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return m_controller->refreshes() > refreshes; }));
        // Counted since clearRequests() before the draw, so one request to each path means the
        // click led to a single refresh.
        EXPECT_EQ(count(kTimes), 1u);
        EXPECT_EQ(count(kCodes), 1u);
        EXPECT_EQ(count(kUser), 1u);
        EXPECT_EQ(m_view->rows().size(), int(m_controller->timeRewards().size()));
        // Compared with the stored record and not with a fixed number, because the server keeps
        // its state between the languages: the first pass ends at 4 points and the second at 3.
        EXPECT_EQ(m_view->tiles()[2]->value(), UserInfoStorage::loadUserInfo()->checkinPoint->toString());
        m_layout->removeWidget(m_view);
        delete m_view;
        m_view = nullptr;
        m_controller.reset();
        s_server->control("POST", "draw", {{"next", nullptr}});
    }
}

TEST_F(CheckInPageTest, ARefusedDrawShowsOnlyTheToastOpensNoDialogAndSendsNoRefresh) {
    open();
    // Kept from before the draw, to show at the end that a refusal costs no point.
    const QString points = m_view->tiles()[2]->value();
    s_server->control("POST", "draw", {{"next", "refuse"}});
    s_server->clearRequests();
    QTest::mouseClick(m_view->drawButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return overlayView<ToastOverlay>() != nullptr; }));
    EXPECT_EQ(overlayView<ToastOverlay>()->message(), "The reward box is empty right now, try again later");
    // The reason stays up through a click on the mask.
    QTest::mouseClick(overlayView<ToastOverlay>(), Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    // Checked again after the click because the overlay could have closed in the meantime; the
    // next line reads through the pointer.
    ASSERT_NE(overlayView<ToastOverlay>(), nullptr);
    EXPECT_FALSE(overlayView<ToastOverlay>()->dismissOnMaskClick());
    // The absence of something can only be checked after giving it time to happen, so the event
    // loop runs on before the test looks for a dialog, a panel or further requests.
    testsupport::spin(300ms);
    settle();
    EXPECT_EQ(overlayView<RewardDialog>(), nullptr);
    EXPECT_EQ(overlayView<DrawAnimationPanel>(), nullptr);
    EXPECT_EQ(count(kBox), 1u);
    // The counts are unsigned, so a sum of zero means that each of the three is zero.
    EXPECT_EQ(count(kTimes) + count(kCodes) + count(kUser), 0u);
    EXPECT_EQ(m_view->tiles()[2]->value(), points);
}

TEST_F(CheckInPageTest, AnUnusedCodeIsRedAndLeadsToTheRedeemScreenAnyOtherStatusIsGreenAndInert) {
    // Set before open(), because the first load uses up the single reply. The three rows differ in
    // status, and 2 stands for a value other than 0 and 1, which must look the same as 1.
    s_server->setFault({{"path", kCodes},
                        {"body", R"({"code":200,"msg":"ok","errorCode":0,"data":[)"
                                 R"({"code":"VL-A","period":24,"status":0,"log_time":1700000000000},)"
                                 R"({"code":"VL-B","period":72,"status":1,"log_time":1700000000000},)"
                                 R"({"code":"VL-C","period":168,"status":2,"log_time":1700000000000.9}]})"},
                        {"times", 1}});
    open();
    selectCodes();
    ASSERT_EQ(m_view->rows().size(), 3);
    // The status widget itself differs: a button for an unused code and a plain label otherwise,
    // so a used code offers nothing to press. Colours are written in lower case because
    // QColor::name() returns them that way.
    const struct {
        int row;
        bool button;
        QString text;
        QString color;
    } cases[] = {{0, true, "Unused", "#e5484d"}, {1, false, "Used", "#16a34a"}, {2, false, "Used", "#16a34a"}};
    for (const auto& c : cases) {
        QWidget* status = m_view->codeStatus(c.row);
        ASSERT_NE(status, nullptr) << c.row;
        EXPECT_EQ(qobject_cast<QPushButton*>(status) != nullptr, c.button) << c.row;
        EXPECT_EQ(statusColorName(status), c.color) << c.row;
        const QString text = c.button ? qobject_cast<QPushButton*>(status)->text() : qobject_cast<QLabel*>(status)->text();
        EXPECT_EQ(text, c.text) << c.row;
        // Used rows are clicked too. The check after the loop then shows that three clicks
        // produced one push.
        QTest::mouseClick(status, Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(pushes, QStringList{"/redeemCode"}) << "only the unused code leads on";

    // The code row copies the code it shows.
    auto* copy = m_view->rows()[1]->findChild<CopyRow*>();
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    // open() replaces push alone, so the copied text lands on the application's real clipboard.
    // "VL-B" belongs to row 1, which shows that the row copies its own code and not the first one.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "VL-B");
    EXPECT_EQ(toasts.last(), "Copied Successfully");
}

TEST_F(CheckInPageTest, AnObjectInsteadOfAListShowsNoDataAndTheAdButtonDoesNothing) {
    s_server->setFault({{"path", kTimes}, {"body", R"({"code":200,"msg":"ok","errorCode":0,"data":{"id":1}})"}, {"times", 1}});
    open();
    // The object is not wrapped into a list of one row: the list is empty and the label takes its
    // place.
    EXPECT_TRUE(m_view->rows().isEmpty());
    ASSERT_NE(m_view->emptyLabel(), nullptr);
    EXPECT_EQ(m_view->emptyLabel()->text(), "No Data");

    // Drops the loads made by open(), so a request found below must come from the ad button.
    s_server->clearRequests();
    EXPECT_EQ(m_view->adButton()->text(), "Nonsupport");
    QTest::mouseClick(m_view->adButton(), Qt::LeftButton);
    // A focused push button is also triggered by the space key, so the button is tried by keyboard
    // as well as by mouse.
    m_view->adButton()->setFocus();
    QTest::keyClick(m_view->adButton(), Qt::Key_Space);
    testsupport::spin(200ms);
    settle();
    // Asks for the requests without naming a path, so a call to an unexpected endpoint would be
    // noticed too.
    EXPECT_TRUE(s_server->requests().empty());
    EXPECT_EQ(DialogUtils::overlayCount(), 0);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(CheckInPageTest, PullingTheListRefreshesIt) {
    open();
    s_server->clearRequests();
    const int refreshes = m_controller->refreshes();
    // Releases 20 past the trigger distance, so the pull clearly counts as a refresh and does not
    // sit on the limit.
    m_view->area()->pullAndRelease(PullToRefreshArea::kTriggerDistance + 20);
    ASSERT_TRUE(waitFor([&] { return m_controller->refreshes() > refreshes; }));
    EXPECT_EQ(count(kTimes), 1u);
    EXPECT_EQ(count(kCodes), 1u);
}
