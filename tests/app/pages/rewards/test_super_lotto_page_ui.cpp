// The lottery screen offscreen against the devserver: the current draw's tiles, the betting
// dialog placing exactly one bet per confirmation (none when cancelled, none before a draw is
// known), a refused bet that changes nothing but the toast, the bet cards, keyboard reach and
// the screenshots in both languages.
#include "rewards_ui_fixture.h"

#include "app/pages/rewards/check_in_controller.h"
#include "app/pages/rewards/super_lotto_page.h"
#include "app/widgets/reward_kit.h"
#include "common_widgets/primary_button.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace rewardstest;

namespace {

// Request paths that the tests count on the server. A sum over kLast and kMine shows whether the
// page loaded anything again, and kJoin counts the bets that were really sent.
const std::string kLast = "/v4/api/user/user_get_last_lottery";
const std::string kMine = "/v4/api/user/user_get_my_lottery";
const std::string kJoin = "/v4/api/user/user_join_lottery";

// open() builds a controller and a view, and close() takes both down again, so one test can show
// the page several times: once per language, or before and after a draw ends. Counts are compared
// with a baseline read after open(), because bets placed earlier in the same test stay on the
// server.
class SuperLottoPageTest : public RewardsUiFixture {
protected:
    void SetUp() override {
        RewardsUiFixture::SetUp();
        signIn();
    }
    void TearDown() override {
        m_view = nullptr;
        m_controller.reset();
        RewardsUiFixture::TearDown();
    }
    // Sends the two lifecycle steps by hand, onPageInit first, and by default returns only once
    // loads() has reached 2, so callers can read tiles and cards at once. The ASSERT leaves this
    // helper only; after a timeout the calling test still goes on.
    void open(bool waitForLoads = true) {
        // The callback asks through the real BetDialog, so the tests click the dialog that the
        // overlay shows and script no answer.
        m_controller = std::make_unique<SuperLottoController>([] { return BetDialog::ask(); });
        m_view = new SuperLottoView(m_controller.get());
        show(m_view);
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        m_controller->onLifecycleChanged(LifecycleState::onPagePostFrame);
        if (waitForLoads) ASSERT_TRUE(waitFor([&] { return m_controller->loads() >= 2; }));
    }
    // The view was built on a raw pointer to the controller, so it is taken out of the layout and
    // deleted first. Without this call, a second open() would overwrite m_view while the old
    // widget was still on screen.
    void close() {
        m_layout->removeWidget(m_view);
        delete m_view;
        m_view = nullptr;
        m_controller.reset();
    }
    // "Join Lottery", then the dialog's answer.
    BetDialog* openDialog() {
        // The wait uses EXPECT because ASSERT cannot be used in a function that returns a value.
        // On a timeout the result is null, which is why callers assert on it before clicking.
        QTest::mouseClick(m_view->joinButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([] { return overlayView<BetDialog>() != nullptr; }));
        return overlayView<BetDialog>();
    }
    static QStringList cardTexts(QWidget* card) {
        // findChildren searches at any depth, so the checks look for a text somewhere on the card
        // and don't depend on how its labels are nested.
        QStringList out;
        for (QLabel* l : card->findChildren<QLabel*>()) out << l->text();
        return out;
    }

    std::unique_ptr<SuperLottoController> m_controller;
    SuperLottoView* m_view = nullptr;
};

}  // namespace

TEST_F(SuperLottoPageTest, ConfirmingPlacesOneBetCancellingNoneAndTheCardShowsTheBet) {
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        const QString name = LangTypes::locale(lang).name();
        // Taken after setupLocale(), so that the expected texts are in the language of this pass.
        const S s = S::current();
        open();
        ASSERT_TRUE(m_controller->info().has_value());
        // A copy from before the bet: the grown jackpot further down is worked out from this
        // award, not from whatever the controller holds after the bet.
        const LotteryInfo info = *m_controller->info();
        EXPECT_EQ(m_view->drawTimeTile()->value(), CheckInController::formatTime(info.drawingTime));
        EXPECT_EQ(m_view->jackpotTile()->value(), SuperLottoController::durationText(info.award->toInt()));
        const int cards = m_view->betCards().size();
        const size_t before = count(kJoin);

        BetDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        const auto chain = tabChain(dialog);
        expectNamedByText(chain);
        EXPECT_GE(chain.size(), 3);
        screenshot("superLotto_bet_" + name);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return overlayView<BetDialog>() == nullptr; }));
        // Nothing signals that a request was not sent. The pause gives a wrongly sent bet time to
        // reach the server before the count is read.
        testsupport::spin(100ms);
        EXPECT_EQ(count(kJoin), before) << "cancel sends nothing";

        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The award is in seconds and a bet adds one day: an award of 172800 has to show as the
        // text for 259200. The wait below needs both the extra card and the new jackpot, so the
        // checks don't run between two updates.
        const QString grown = SuperLottoController::durationText(info.award->toInt() + 86400);
        ASSERT_TRUE(waitFor([&] { return m_view->betCards().size() == cards + 1 && m_view->jackpotTile()->value() == grown; }));
        EXPECT_EQ(count(kJoin), before + 1) << "one confirmation, one bet";
        EXPECT_EQ(s_server->requests(kJoin).back()["params"]["lotteryid"], std::to_string(info.id->toInt()));
        // The pool grew by the day the bet cost.
        const QStringList texts = cardTexts(m_view->betCards().first());
        EXPECT_TRUE(texts.contains(info.id->toString()));
        EXPECT_TRUE(texts.contains(s.no_winner_yet()));
        EXPECT_TRUE(texts.contains(SuperLottoController::durationText(86400)));
        expectNamedByText(tabChain(m_view));
        screenshot("superLotto_" + name);
        close();
    }
}

TEST_F(SuperLottoPageTest, WithoutACurrentDrawConfirmingSendsNothing) {
    // Only the first request gets this answer. It is a success whose data is null, so the loads
    // still finish and open() returns, but the controller has no draw to bet on.
    s_server->setFault({{"path", kLast}, {"body", R"({"code":200,"msg":"ok","errorCode":0,"data":null})"}, {"times", 1}});
    open();
    EXPECT_FALSE(m_controller->info().has_value());
    BetDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a fixed time passes before the
    // absence of a bet and of a toast is checked.
    testsupport::spin(300ms);
    settle();
    EXPECT_EQ(count(kJoin), 0u);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SuperLottoPageTest, ARefusedBetLeavesTheScreenAsItWasButForTheToast) {
    // Under three days left: the service refuses.
    s_server->patchUser("demo", {{"expireTime", QDateTime::currentMSecsSinceEpoch() + 24LL * 3600 * 1000}});
    open();
    const QString jackpot = m_view->jackpotTile()->value();
    const QString drawTime = m_view->drawTimeTile()->value();
    const int cards = m_view->betCards().size();
    // Read once the first loads are over, so that any later growth of the sum would be a reload
    // caused by the refused bet.
    const size_t loads = count(kLast) + count(kMine);
    BetDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{"Only members with 3+ days can participate"});
    testsupport::spin(200ms);
    settle();
    EXPECT_EQ(count(kLast) + count(kMine), loads) << "nothing is reloaded";
    EXPECT_EQ(m_view->jackpotTile()->value(), jackpot);
    EXPECT_EQ(m_view->drawTimeTile()->value(), drawTime);
    EXPECT_EQ(m_view->betCards().size(), cards);
    // Gives the account thirty days again, well above the three that the toast names. A failed
    // ASSERT further up leaves the test before this line.
    s_server->patchUser("demo", {{"expireTime", QDateTime::currentMSecsSinceEpoch() + 30LL * 24 * 3600 * 1000}});
}

TEST_F(SuperLottoPageTest, AnEndedDrawShowsItsWinnerOnTheCard) {
    open();
    BetDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // The bet has to be on a card before the draw is ended, otherwise the draw could close without
    // it.
    ASSERT_TRUE(waitFor([&] { return !m_view->betCards().isEmpty(); }));
    const Json ended = s_server->control("POST", "lottery", {{"end", true}});
    ASSERT_TRUE(ended.value("ok", false)) << ended.dump();
    // The winner is read from the server's answer and turned into text, because the card is
    // compared by its label texts.
    const QString winner = QString::number(ended["winner"].get<long long>());
    // The draw was ended on the server through its controls, not through the page. Closing and
    // opening builds a new controller, which loads the finished draw.
    close();
    open();
    ASSERT_FALSE(m_view->betCards().isEmpty());
    EXPECT_TRUE(cardTexts(m_view->betCards().first()).contains(winner));
}
