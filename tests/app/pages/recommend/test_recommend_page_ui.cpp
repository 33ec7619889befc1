// The "Referrals" tab offscreen against the devserver: its two forms switching at once on
// sign-in and sign-out, the code and the link (abbreviated in the row, whole when copied),
// the reward rate from the display configuration, the totals summed in seconds, the link
// dialog sending nothing for an empty field, keyboard reach and the screenshots.
#include "tests/app/pages/rewards/rewards_ui_fixture.h"

#include "app/pages/recommend/recommend_page.h"
#include "app/widgets/copy_row.h"
#include "app/widgets/reward_kit.h"
#include "tressel_utils/event_bus.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace rewardstest;

namespace {

const std::string kAffiliate = "/v4/api/system/system_affiliate";
const std::string kBinding = "/v4/api/user/user_ref_binding";

// Adds the page and its controller to the shared window fixture. Tests call open() for a loaded
// tab, start() for another load of the same tab, and close() when they need to build it again
// within one test.
class RecommendPageTest : public RewardsUiFixture {
protected:
    void TearDown() override {
        m_view = nullptr;
        m_controller.reset();
        RewardsUiFixture::TearDown();
    }
    // The tab as the shell shows it: built, then started.
    void open() {
        m_controller = std::make_unique<RecommendController>();
        m_view = new RecommendView(m_controller.get());
        show(m_view);
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        start();
    }
    // The load count is read before the start event and must then exceed it, so a second start()
    // waits for its own load and is not satisfied by an earlier one.
    void start() {
        const int loads = m_controller->loads();
        m_controller->onLifecycleChanged(LifecycleState::onPageStart);
        ASSERT_TRUE(waitFor([&] { return m_controller->loads() > loads; }));
    }
    // The view was built on a raw pointer to the controller, so it is deleted first. Leaves both
    // members empty, ready for another open().
    void close() {
        m_layout->removeWidget(m_view);
        delete m_view;
        m_view = nullptr;
        m_controller.reset();
    }
    // Gives an empty string when the label is missing, so a comparison fails with a readable
    // message instead of crashing.
    QString rateText() const {
        auto* l = m_view->findChild<QLabel*>(QStringLiteral("referRate"));
        return l ? l->text() : QString();
    }
    // A fresh account of its own, signed in, with no inviter yet.
    QString freshAccount() {
        static int n = 0;
        // The process id separates runs and the counter separates accounts within one run. The x
        // keeps the two numbers apart: without it, process 41 with account 21 and process 412 with
        // account 1 would both give ref4121.
        const QString name = QStringLiteral("ref%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
        const ResResult r = testsupport::runTask(RequestManager::usernameReg(name, QStringLiteral("secret123"), QString()));
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(r.isSuccess()) << r.msg().toStdString();
        return name;
    }

    std::unique_ptr<RecommendController> m_controller;
    // Not owned through this pointer: show() puts the view into the window, which deletes it as a
    // child unless close() has done so already.
    RecommendView* m_view = nullptr;
};

}  // namespace

TEST_F(RecommendPageTest, SignedOutFormThenSignInSwitchesAtOnceAndShowsCodeLinkAndRate) {
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        const QString name = LangTypes::locale(lang).name();
        // Taken after the locale is set, so the expected texts are in the language of this pass.
        const S s = S::current();
        // From the second language on, the previous pass has left the demo account signed in.
        testsupport::runTask(StorageUtil::logout());
        open();
        EXPECT_FALSE(m_view->showsSignedInForm());
        ASSERT_NE(m_view->loginButton(), nullptr);
        EXPECT_EQ(m_view->loginButton()->text(), s.login_now());
        EXPECT_EQ(rateText(), s.recommend_desc2("20"));
        expectNamedByText(tabChain(m_view));
        screenshot("tab2_signedOut_" + name);

        signIn();
        // signIn() only changes what is stored; the event is what tells the open page. The form is
        // checked before start(), so the switch cannot depend on a load.
        GlobalEventBus::dispatchEvent(LoginEvent{true});
        settle();
        EXPECT_TRUE(m_view->showsSignedInForm()) << "before any request";
        start();
        const QString id = UserInfoStorage::userId();
        // With an empty id the link check below would still pass on a bare "/register?aff="
        // ending.
        ASSERT_FALSE(id.isEmpty());
        ASSERT_NE(m_view->codeRow(), nullptr);
        EXPECT_EQ(m_view->codeRow()->text(), id);
        const QString full = RecommendController::inviteLink(id.toLongLong());
        EXPECT_TRUE(full.endsWith("/register?aff=" + id)) << full.toStdString();
        // The row keeps two strings: value() is the whole link, which a click copies, and text()
        // is the shortened form on screen.
        EXPECT_EQ(m_view->linkRow()->value(), full);
        EXPECT_TRUE(m_view->linkRow()->text().contains("...")) << m_view->linkRow()->text().toStdString();
        EXPECT_LT(m_view->linkRow()->text().size(), full.size());
        QTest::mouseClick(m_view->linkRow(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), full) << "the whole link is copied";
        EXPECT_EQ(toasts.last(), s.copySuccess());
        EXPECT_EQ(rateText(), s.recommend_desc2("20"));
        expectNamedByText(tabChain(m_view));
        screenshot("tab2_signedIn_" + name);
        // The next pass builds a new view, so its texts are made under the next locale.
        close();
    }
}

TEST_F(RecommendPageTest, SignOutElsewhereShowsTheSignedOutFormAtOnce) {
    signIn();
    open();
    ASSERT_TRUE(m_view->showsSignedInForm());
    // Emptied before the logout, so the final check covers the logout itself as well as the
    // redraw.
    s_server->clearRequests();
    testsupport::runTask(StorageUtil::logout());
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    settle();
    EXPECT_FALSE(m_view->showsSignedInForm());
    EXPECT_NE(m_view->loginButton(), nullptr);
    EXPECT_EQ(m_view->codeRow(), nullptr);
    EXPECT_TRUE(s_server->requests().empty()) << "the switch waits for nothing";
}

TEST_F(RecommendPageTest, AwardsAreSummedInSecondsBeforeTheyBecomeHours) {
    signIn();
    // Set before open(), because the load that open() waits for has to receive this answer.
    s_server->setFault({{"path", kAffiliate},
                        {"body", R"({"code":200,"msg":"ok","errorCode":0,"data":[)"
                                 R"({"award":5400,"userid":7,"shopName":"Standard","logTime":1700000000000},)"
                                 R"({"award":5400,"userid":8,"shopName":"Lite","logTime":1700000000000}]})"},
                        {"times", 1}});
    open();
    // Fatal, since the first card is indexed below.
    ASSERT_EQ(m_view->recordCards().size(), 2);
    // Two awards of 5400 seconds make 10800, or 3 hours. Summing what the cards show would give 2.
    EXPECT_EQ(m_view->earnedTile()->value(), RecommendController::hoursText(3 * 3600));
    EXPECT_EQ(m_view->countTile()->value(), S::current().people_amount("2"));
    QStringList texts;
    for (QLabel* l : m_view->recordCards()[0]->findChildren<QLabel*>()) texts << l->text();
    // One award of 5400 seconds is an hour and a half, shown as whole hours, so its text equals
    // that of 3600 seconds.
    EXPECT_TRUE(texts.contains(RecommendController::hoursText(3600))) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("7") && texts.contains("Standard"));
}

TEST_F(RecommendPageTest, AnEmptyInviterFieldSendsNothingAndShowsNothing) {
    freshAccount();
    open();
    ASSERT_NE(m_view->bindButton(), nullptr);
    EXPECT_NE(m_view->findChild<QWidget*>(QStringLiteral("noInvites")), nullptr);
    s_server->clearRequests();
    // The first pass presses confirm with the field empty, the second presses close; both must end
    // the dialog without a request or a toast.
    for (const bool viaClose : {false, true}) {
        QTest::mouseClick(m_view->bindButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return overlayView<LinkInviterDialog>() != nullptr; }));
        LinkInviterDialog* dialog = overlayView<LinkInviterDialog>();
        // Asks the window for its focus widget instead of asking the field whether it has focus,
        // so the check does not depend on the offscreen window being active.
        EXPECT_EQ(dialog->window()->focusWidget(), dialog->field()) << "the field takes the keyboard";
        expectNamedByText(tabChain(dialog));
        if (!viaClose) screenshot("tab2_link_" + LangTypes::locale(LangType::en).name());
        QTest::mouseClick(viaClose ? dialog->closeButton() : dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return overlayView<LinkInviterDialog>() == nullptr; }));
        // The absence of a request cannot be waited for, so a late one gets a fixed time to show
        // up. The dialog pointer must not be used after the wait above.
        testsupport::spin(200ms);
        settle();
    }
    EXPECT_TRUE(s_server->requests(kBinding).empty());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_NE(m_view->bindButton(), nullptr);
}

TEST_F(RecommendPageTest, ALinkedInviterIsShownAndTheButtonGoes) {
    freshAccount();
    open();
    QTest::mouseClick(m_view->bindButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return overlayView<LinkInviterDialog>() != nullptr; }));
    LinkInviterDialog* dialog = overlayView<LinkInviterDialog>();
    // The demo account is the first seeded one: its code is 1.
    QTest::keyClicks(dialog->field(), "1");
    // Submits from the keyboard, without touching the confirm button.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    // The inviter label is the signal that the link has gone through and the page has redrawn; the
    // checks below rely on that.
    ASSERT_TRUE(waitFor([&] { return m_view->inviterValue() != nullptr; }));
    EXPECT_EQ(qobject_cast<QLabel*>(m_view->inviterValue())->text(), "1");
    EXPECT_EQ(m_view->bindButton(), nullptr);
    EXPECT_TRUE(toasts.contains(QStringLiteral("绑定成功")));
    // Exactly one, so a Return key handled twice would fail here. Fatal, because the next line
    // reads the first entry.
    ASSERT_EQ(s_server->requests(kBinding).size(), 1u);
    EXPECT_EQ(s_server->requests(kBinding)[0]["params"]["referby"], "1");
}
