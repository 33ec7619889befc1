// The account controllers against the devserver: checks in their order before any request,
// what is sent, where a success leads, sign-out and deletion, and the device list.
#include "account_fixture.h"

#include "app/pages/account/account_settings_controllers.h"
#include "app/pages/account/device_manager_controller.h"
#include "app/app_utils/connection/connection_service.h"
#include "app/app_utils/diagnostics/trace_buffer.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/root/app_hooks.h"
#include "app/pages/account/my_account_controller.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "tressel_utils/event_bus.h"

#include <QPointer>

using namespace accounttest;
using testsupport::runTask;

namespace {

// Request paths as the server logs them. They select what received() returns and tell setFault
// which request to disturb.
const std::string kUpdateUsername = "/v4/api/user/user_update_username";
const std::string kUpdateEmail = "/v4/api/system/system_user_update_by_email";
const std::string kUpdatePhone = "/v4/api/system/system_user_update_by_phone";
const std::string kEmailCode = "/v4/api/verification/verification_email_code_register";
const std::string kSmsCode = "/v4/api/verification/verification_sms_code";
const std::string kChangePwd = "/v4/api/user/user_update_password";
const std::string kDelete = "/v4/api/user/user_delete";
const std::string kDevices = "/v4/api/user/user_get_device_list";
const std::string kUserInfo = "/v4/api/system/system_user_info";

// Keeps the controllers a test creates and shuts them down before the server connection and the
// UiLog they report to go away.
class AccountControllers : public AccountFixture {
protected:
    void TearDown() override {
        AppHooks::logEvent = {};  // a failed case must not leave its recorder behind
        for (auto& c : m_owned) {
            // The pointer is null if the controller was already deleted during the test, and then
            // there is nothing left to dispose.
            if (c) {
                c->dispose();
                delete c.data();
            }
        }
        AccountFixture::TearDown();
    }
    template <class C>
    C* own(C* c) {
        // Plays the part of the page that would normally start the controller. The stored record
        // is read at this point, so a test must store or refresh it before calling own().
        c->onLifecycleChanged(LifecycleState::onPageInit);
        m_owned.push_back(c);
        return c;
    }
    MyAccountController* account(AccountConnection connection = {}) {
        MyAccountController::Options o;
        o.ui = uiLog.ui();
        o.connection = std::move(connection);
        return own(new MyAccountController(std::move(o)));
    }
    // Needs at least one recorded navigation, since last() on an empty list is invalid. Callers
    // therefore assert on kinds() first.
    QVariantMap lastArgs() const { return uiLog.navigations.last().arguments.toMap(); }

    std::vector<QPointer<BaseController>> m_owned;
};

// ---- set account ----

TEST_F(AccountControllers, PasswdZeroAsksForTwoPasswordsAnyOtherValueSendsAnEmptyOne) {
    struct Case {
        Json passwd;
        bool needs;
    };
    // Just the text "0" asks for a password. "00" is a different text, and the number 0 is not
    // text at all, so it counts as absent, like null.
    const Case cases[] = {{"0", true}, {"1", false}, {"00", false}, {nullptr, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passwd.dump());
        storeRecord({{"id", 5}, {"passwd", c.passwd}});
        auto* set = own(new SetAccountController(uiLog.ui()));
        EXPECT_EQ(set->needsPassword(), c.needs);
    }

    // Without a password of its own: the name alone, the password sent empty.
    freshAccount();
    // The server is told that this account has no name yet and a passwd of "1", which leads to the
    // form without password fields.
    setIdentity({{"id", UserInfoStorage::userId().toLongLong()}, {"set", {{"username", nullptr}, {"passwd", "1"}}}});
    refreshRecord();
    // Registration and the refresh have already produced requests. Clearing them lets the count
    // below cover the button press alone.
    s_server->clearRequests();
    auto* set = own(new SetAccountController(uiLog.ui()));
    ASSERT_FALSE(set->needsPassword());
    set->account = QStringLiteral("renamed") + QString::number(QCoreApplication::applicationPid());
    set->password = QStringLiteral("ignored!");  // a stale field never leaks into the request
    runTask(set->clickBtn());
    const auto sent = received(kUpdateUsername);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["params"]["password"], "");
    EXPECT_EQ(sent[0]["params"]["username"], set->account.toStdString());
    // The form is replaced and not pushed over, so going back from the result doesn't lead to a
    // form already sent.
    ASSERT_EQ(uiLog.kinds(), QStringList{"replace:/setResult"});
    EXPECT_EQ(lastArgs().value("type").toString(), "setAccountSuccess");
    EXPECT_EQ(lastArgs().value("account").toString(), set->account);
}

TEST_F(AccountControllers, SetAccountChecksInOrderBeforeAnyRequest) {
    freshAccount();
    // With passwd "0" the form demands both passwords, which brings all three checks into play.
    setIdentity({{"id", UserInfoStorage::userId().toLongLong()}, {"set", {{"username", nullptr}, {"passwd", "0"}}}});
    refreshRecord();
    s_server->clearRequests();
    struct Case {
        QString account, password, again, toast;
    };
    // Each row is wrong in one respect, so its toast shows which check spoke. The second pair
    // matches but has 7 characters, and the third has 10 characters on both sides but differs.
    const Case cases[] = {
        {"", "longenough", "longenough", "Enter Username"},
        {"someone", "short77", "short77", "Password must be at least 8 characters."},
        {"someone", "longenough", "different1", "Passwords must match."},
    };
    for (const Case& c : cases) {
        auto* set = own(new SetAccountController(uiLog.ui()));
        ASSERT_TRUE(set->needsPassword());
        set->account = c.account;
        set->password = c.password;
        set->passwordAgain = c.again;
        toasts.clear();
        runTask(set->clickBtn());
        EXPECT_EQ(toasts, QStringList{c.toast});
    }
    // Checked after all rows, so a request sent by any one of them would show up.
    EXPECT_TRUE(received(kUpdateUsername).empty());
    EXPECT_TRUE(uiLog.navigations.isEmpty());

    // The service's refusal is its message; the form stays.
    auto* set = own(new SetAccountController(uiLog.ui()));
    // The name passes the local checks, so this time the request goes out and the refusal comes
    // from the server, with its code in brackets ahead of the message.
    set->account = QStringLiteral("demo");  // taken
    set->password = set->passwordAgain = QStringLiteral("longenough");
    toasts.clear();
    runTask(set->clickBtn());
    EXPECT_EQ(toasts, QStringList{"[1005] This user name is taken"});
    EXPECT_TRUE(uiLog.navigations.isEmpty());
}

// ---- e-mail and phone ----

TEST_F(AccountControllers, SetEmailChecksAddressThenCodeAndNothingIsSent) {
    signIn();
    s_server->clearRequests();
    struct Case {
        QString email, code, toast;
    };
    // The second row has a good address and no code, which shows that the address is checked first
    // and the code after it.
    const Case cases[] = {
        {"not-an-address", "123456", "Invalid email address. Please try again."},
        {"new@velunar.test", "", QStringLiteral("请输入验证吗")},
    };
    for (const Case& c : cases) {
        auto* set = own(new SetEmailController({}, uiLog.ui()));
        set->email = c.email;
        set->code = c.code;
        toasts.clear();
        runTask(set->clickBtn());
        EXPECT_EQ(toasts, QStringList{c.toast});
    }
    auto* set = own(new SetEmailController({}, uiLog.ui()));
    set->email = QStringLiteral("bad");
    toasts.clear();
    // Asking for a code applies the same address check. It returns false, and the request lists
    // below confirm that no mail was asked for.
    EXPECT_FALSE(runTask(set->sendVerifyCode()));
    EXPECT_EQ(toasts, QStringList{"Invalid email address. Please try again."});
    EXPECT_TRUE(received(kUpdateEmail).empty());
    EXPECT_TRUE(received(kEmailCode).empty());
}

TEST_F(AccountControllers, EmailSetWithTheMailedCodeThenChanged) {
    freshAccount();
    QStringList events;
    // The recorder refers to a local variable that is gone by the time TearDown runs, which is why
    // TearDown empties the hook before it disposes the controllers.
    AppHooks::logEvent = [&events](const QString& name, const QVariantMap&) { events << name; };
    const QString first = QStringLiteral("first%1@velunar.test").arg(QCoreApplication::applicationPid());
    const QString second = QStringLiteral("second%1@velunar.test").arg(QCoreApplication::applicationPid());
    // The first round sets an address on an account without one, and the second replaces it. Both
    // go through the same steps and differ in the arguments and the result type.
    for (const auto& [address, change] : {std::pair{first, false}, std::pair{second, true}}) {
        SCOPED_TRACE(address.toStdString());
        // kinds() covers the whole log, so the first round's navigation has to go before the
        // second is compared.
        uiLog.navigations.clear();
        QVariant args;
        if (change) args = QVariantMap{{"isChange", true}};
        auto* set = own(new SetEmailController(args, uiLog.ui()));
        EXPECT_EQ(set->isChange(), change);
        set->email = address;
        // The real code is known once the server has sent it, so the wrong one is picked
        // afterwards: 000000, or 111111 if the real code happens to be 000000.
        ASSERT_TRUE(runTask(set->sendVerifyCode()));
        // A wrong code is the service's message.
        set->code = QStringLiteral("000000") == QString::fromStdString(lastCode(address.toStdString()))
                        ? QStringLiteral("111111")
                        : QStringLiteral("000000");
        toasts.clear();
        runTask(set->clickBtn());
        EXPECT_EQ(toasts, QStringList{"[1002] Invalid verification code"});
        // The same controller and the same code work after the failed try, so one wrong entry
        // doesn't force the user to ask for a new mail.
        set->code = QString::fromStdString(lastCode(address.toStdString()));
        runTask(set->clickBtn());
        ASSERT_EQ(uiLog.kinds(), QStringList{"replace:/setResult"});
        EXPECT_EQ(lastArgs().value("type").toString(), change ? "changeEmailSuccess" : "setEmailSuccess");
        refreshRecord();
        // Read back from the server through refreshRecord(), so this shows the change was really
        // stored there and not just announced.
        EXPECT_EQ(UserInfoStorage::loadUserInfo()->email, address);
    }
    // The analytics event goes with each code sent.
    EXPECT_EQ(events, (QStringList{"set_email", "set_email"}));
}

TEST_F(AccountControllers, PhoneNeedsNumberThenCodeAndIsSetWithTheTextedCode) {
    freshAccount();
    QStringList events;
    AppHooks::logEvent = [&events](const QString& name, const QVariantMap&) { events << name; };
    auto* set = own(new SetMobileController({}, uiLog.ui()));
    toasts.clear();
    EXPECT_FALSE(runTask(set->sendPhoneCode()));
    runTask(set->clickBtn());
    // The last part is the process id padded to six digits, which makes eleven in all: process
    // 4321 gives 13800004321.
    set->mobile = QStringLiteral("13800%1").arg(QCoreApplication::applicationPid() % 100000, 6, 10, QChar('0'));
    runTask(set->clickBtn());
    // Three refusals in order: asking for a code without a number, submitting without a number,
    // and submitting with a number but no code.
    EXPECT_EQ(toasts, (QStringList{"Invalid phone number. Please try again.", "Invalid phone number. Please try again.",
                                   QStringLiteral("验证码不能为空")}));
    EXPECT_TRUE(received(kUpdatePhone).empty());

    ASSERT_TRUE(runTask(set->sendPhoneCode()));
    EXPECT_TRUE(events.isEmpty());  // a phone's event waits for the number to be set
    const auto sms = received(kSmsCode);
    // Exactly one text was requested, so the refused attempt at the top sent nothing.
    ASSERT_EQ(sms.size(), 1u);
    // The test never chooses a country, so 86 is what the controller sends by default. The code
    // itself is looked up by the number alone, without this prefix.
    EXPECT_EQ(sms[0]["params"]["countrycode"], "86");
    set->code = QString::fromStdString(lastCode(set->mobile.toStdString()));
    runTask(set->clickBtn());
    ASSERT_EQ(uiLog.kinds(), QStringList{"replace:/setResult"});
    EXPECT_EQ(lastArgs().value("type").toString(), "setMobileSuccess");
    EXPECT_EQ(events, QStringList{"set_phone"});
    refreshRecord();
    EXPECT_EQ(UserInfoStorage::loadUserInfo()->phonenumber, set->mobile);
}

TEST_F(AccountControllers, AnIdentityBoundToAnotherAccountIsRefusedWithTheServicesMessage) {
    const QString number = QStringLiteral("13700%1").arg(QCoreApplication::applicationPid() % 100000, 6, 10, QChar('0'));
    // The number is given to the seeded account first. The account created next becomes the
    // signed-in one and then tries to take the same number.
    setIdentity({{"username", "demo"}, {"set", {{"phonenumber", number.toStdString()}}}});
    freshAccount();
    auto* set = own(new SetMobileController({}, uiLog.ui()));
    set->mobile = number;
    // Sending a code to a number in use is accepted. The conflict comes up only when the number is
    // to be set.
    ASSERT_TRUE(runTask(set->sendPhoneCode()));
    set->code = QString::fromStdString(lastCode(number.toStdString()));
    toasts.clear();
    runTask(set->clickBtn());
    EXPECT_EQ(toasts, QStringList{"[1009] This phone number is bound to another account"});
    EXPECT_TRUE(uiLog.navigations.isEmpty());
    // The refreshed record proves that the refusal left the account without a number.
    refreshRecord();
    EXPECT_FALSE(UserInfoStorage::loadUserInfo()->hasMobile());
    // Takes the number away from the seeded account again.
    setIdentity({{"username", "demo"}, {"set", {{"phonenumber", nullptr}}}});
}

// ---- password ----

TEST_F(AccountControllers, ChangePasswordRefusesSevenCharactersBeforeAnyRequestThenSignsInWithTheNewOne) {
    const QString name = freshAccount();
    s_server->clearRequests();
    auto* change = own(new ChangePwdController(uiLog.ui()));
    // Seven characters, one short of the minimum. The next value has exactly eight and passes, so
    // the two together pin the limit.
    change->password = QStringLiteral("seven77");
    runTask(change->clickChangePwd());
    EXPECT_EQ(toasts, QStringList{"Password must be at least 8 characters."});
    EXPECT_TRUE(received(kChangePwd).empty());

    change->password = QStringLiteral("eight888");
    runTask(change->clickChangePwd());
    ASSERT_EQ(uiLog.kinds(), QStringList{"replace:/setResult"});
    EXPECT_EQ(lastArgs().value("type").toString(), "changePwdSuccess");
    // The old password is the one freshAccount() registers with. Both logins go to the server, so
    // they show that the change holds there.
    EXPECT_FALSE(runTask(RequestManager::usernameLogin(name, "secret123")).isSuccess());
    EXPECT_TRUE(runTask(RequestManager::usernameLogin(name, "eight888")).isSuccess());
}

TEST_F(AccountControllers, PasswordsCodesAndTheTokenNeverReachTheTrace) {
    // The trace is what a diagnostics bundle carries; the recorder writes every request into it.
    TraceBuffer::install();
    const QString name = freshAccount();
    // Taken early, because the token is one of the values searched for at the end. An empty one
    // would be found in any text, hence the assertion.
    const QString token = StorageUtil::token();
    ASSERT_FALSE(token.isEmpty());
    // With passwd "0" the account form really sends the password, so there is something that could
    // leak.
    setIdentity({{"id", UserInfoStorage::userId().toLongLong()}, {"set", {{"username", nullptr}, {"passwd", "0"}}}});
    refreshRecord();
    // Remembers how much was traced so far, so the search below covers just the lines written by
    // the four changes.
    const qsizetype before = TraceBuffer::recent().size();

    auto* account = own(new SetAccountController(uiLog.ui()));
    account->account = name + QStringLiteral("r");
    // An unusual text, so a match in the trace could hardly come from anything else.
    account->password = account->passwordAgain = QStringLiteral("Fresh-Pass-4417");
    runTask(account->clickBtn());
    const QString address = name + QStringLiteral("@velunar.test");
    auto* email = own(new SetEmailController({}, uiLog.ui()));
    email->email = address;
    ASSERT_TRUE(runTask(email->sendVerifyCode()));
    email->code = QString::fromStdString(lastCode(address.toStdString()));
    runTask(email->clickBtn());
    const QString number = QStringLiteral("13600%1").arg(QCoreApplication::applicationPid() % 100000, 6, 10, QChar('0'));
    auto* mobile = own(new SetMobileController({}, uiLog.ui()));
    mobile->mobile = number;
    ASSERT_TRUE(runTask(mobile->sendPhoneCode()));
    mobile->code = QString::fromStdString(lastCode(number.toStdString()));
    runTask(mobile->clickBtn());
    auto* change = own(new ChangePwdController(uiLog.ui()));
    change->password = QStringLiteral("Newer-Pass-5528");
    runTask(change->clickChangePwd());
    // All four forms must have succeeded. If one had stopped early, its secret would never have
    // been sent and its absence from the trace would prove nothing.
    ASSERT_EQ(uiLog.kinds(), QStringList(4, QStringLiteral("replace:/setResult")));

    const QStringList lines = TraceBuffer::recent().mid(before);
    const QString trace = lines.join(QLatin1Char('\n'));
    // The requests were traced (so the check below is not empty-handed)...
    for (const char* path : {"user_update_username", "system_user_update_by_email", "system_user_update_by_phone",
                             "user_update_password"}) {
        EXPECT_TRUE(trace.contains(QLatin1String(path))) << path;
    }
    // ...and none of the secrets they carried is in it.
    for (const QString& secret : {QStringLiteral("Fresh-Pass-4417"), QStringLiteral("Newer-Pass-5528"), email->code,
                                  mobile->code, token}) {
        // The codes are read from the controllers, which are still alive because the fixture owns
        // them until TearDown.
        EXPECT_FALSE(trace.contains(secret)) << secret.toStdString();
    }
}

// ---- the account page ----

TEST_F(AccountControllers, TrafficIsFiveTimesTheCounterInBinaryUnits) {
    struct Case {
        Json d;
        QString shown;
    };
    // Worked out for the first rows: 1024 times 5 is 5120 bytes, or 5.00 KB, and 300 times 5 is
    // 1500 bytes, or 1.46 KB. The last gives 5e18 bytes, which divided by 1024 four times is
    // 4547473.51 TB. Negative counters and text that isn't a number show as 0 B.
    const Case cases[] = {
        {1024, "5.00 KB"},
        {nullptr, "0 B"},
        {300, "1.46 KB"},
        {"1024", "5.00 KB"},  // a numeric text counts by its value
        {"lots", "0 B"},
        {-4, "0 B"},
        {1.0e18, "4547473.51 TB"},  // the unit stops at TB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d.dump());
        Json record = {{"id", 7}, {"u", 300}};
        // The null row leaves the key out altogether, so it stands for a record without a counter.
        if (!c.d.is_null()) record["d"] = c.d;
        storeRecord(record);
        MyAccountController* a = account();
        EXPECT_EQ(a->downstreamText(), c.shown);
        // The upstream counter stays at 300 in every row, so a mix-up of the two directions would
        // show.
        EXPECT_EQ(a->upstreamText(), "1.46 KB");
    }
}

TEST_F(AccountControllers, InitShowsTheStoredRecordAndEveryStartRefreshesIt) {
    signIn();
    s_server->clearRequests();
    MyAccountController* a = account();
    // Opening the page shows what is stored and sends nothing. The request comes with the page
    // start below.
    EXPECT_TRUE(received(kUserInfo).empty());
    EXPECT_EQ(a->userInfo()->username, "demo");
    EXPECT_TRUE(a->hasAccount());
    EXPECT_TRUE(a->hasEmail());
    EXPECT_FALSE(a->hasMobile());

    s_server->patchUser("demo", {{"d", 1024}});
    // The number behind this id changes when listeners are told to redraw, so comparing it before
    // and after shows that the view was notified.
    const int before = a->getMultiIdValue({MyAccountController::kUpdateUserInfo});
    a->onLifecycleChanged(LifecycleState::onPageStart);
    // The refresh runs on its own after the start event, so the test keeps the event loop going
    // until the new counter of 1024 shows as 5.00 KB.
    ASSERT_TRUE(testsupport::spinUntil([&] { return a->downstreamText() == "5.00 KB"; }));
    EXPECT_EQ(received(kUserInfo).size(), 1u);
    EXPECT_NE(a->getMultiIdValue({MyAccountController::kUpdateUserInfo}), before);
    // Puts the seeded account's counter back.
    s_server->patchUser("demo", {{"d", 0}});
}

TEST_F(AccountControllers, IdentityAndServiceRowsPushTheirRoutes) {
    struct Case {
        Json set;
        QStringList pushes;
        QList<bool> change;  // account, e-mail, phone: pushed with {"isChange": true}
    };
    // The account row depends on whether a name exists: without one it leads to setting an
    // account, with one to changing the password. The e-mail and phone rows keep their route and
    // differ in the isChange argument.
    const Case cases[] = {
        {{{"username", nullptr}, {"email", nullptr}, {"phonenumber", nullptr}},
         {"push:/setAccount", "push:/setEmail", "push:/setMobile"},
         {false, false, false}},
        {{{"username", "guest1"}, {"email", "g1@velunar.test"}, {"phonenumber", "13900000001"}},
         {"push:/changePwd", "push:/setEmail", "push:/setMobile"},
         {false, true, true}},
    };
    freshAccount();
    for (const Case& c : cases) {
        setIdentity({{"id", UserInfoStorage::userId().toLongLong()}, {"set", c.set}});
        refreshRecord();
        uiLog.navigations.clear();
        MyAccountController* a = account();
        a->tapAccountRow();
        a->tapEmailRow();
        a->tapPhoneRow();
        EXPECT_EQ(uiLog.kinds(), c.pushes);
        for (int i = 0; i < 3; ++i) {
            // A missing argument also reads as false, so a push without arguments satisfies the
            // false entries.
            EXPECT_EQ(uiLog.navigations[i].arguments.toMap().value("isChange").toBool(), c.change[i]) << i;
        }
    }
    uiLog.navigations.clear();
    MyAccountController* a = account();
    a->tapDailyRewards();
    a->tapRedeemCode();
    a->renewNow();
    // Renewing returns to the root first and then switches the tab, since the shop is a tab of the
    // shell and not a page to push.
    EXPECT_EQ(uiLog.kinds(), (QStringList{"push:/dailyCheckIn", "push:/redeemCode", "popToRoot", "jump"}));
    EXPECT_EQ(uiLog.navigations.last().index, MyAccountController::kShopTab);
}

TEST_F(AccountControllers, LogOutOnTheTabStaysInItsSignedOutFormOnTheRoutePopsToHome) {
    for (const bool canPop : {false, true}) {
        SCOPED_TRACE(canPop);
        // Signing in belongs inside the loop, because the round before ended signed out.
        signIn();
        // Empties the log in place, so the callbacks given to an earlier controller still point at
        // a valid object.
        uiLog = {};
        uiLog.canPop = canPop;
        MyAccountController* a = account();
        int logouts = 0;
        // The subscription is tied to this object, so it can't outlive the counter that its
        // handler changes.
        QObject context;
        auto sub = GlobalEventBus::observeEvent<LogoutEvent>(&context, [&](const LogoutEvent&) { ++logouts; });
        const int before = a->getMultiIdValue({MyAccountController::kUpdateUserInfo});
        runTask(a->logOut());
        EXPECT_FALSE(StorageUtil::isLogin());
        EXPECT_FALSE(UserInfoStorage::loadUserInfo().has_value());
        EXPECT_FALSE(MyAccountController::signedIn());
        EXPECT_FALSE(a->userInfo().has_value());
        EXPECT_NE(a->getMultiIdValue({MyAccountController::kUpdateUserInfo}), before);
        // The event may arrive in a later turn of the loop, so the test waits for it instead of
        // checking right away.
        ASSERT_TRUE(testsupport::spinUntil([&] { return logouts == 1; }));
        // With nothing to pop, the page is the tab itself and no navigation happens. Otherwise the
        // route is popped and the shell switched to the home tab.
        EXPECT_EQ(uiLog.kinds(), canPop ? (QStringList{"pop", "jump"}) : QStringList());
        if (canPop) EXPECT_EQ(uiLog.navigations.last().index, MyAccountController::kHomeTab);
    }
}

TEST_F(AccountControllers, ARefreshUnderWayAtSignOutDoesNotBringTheRecordBack) {
    signIn();
    // Holds back one answer by 400 ms. The fault is set after signing in, so it isn't used up by
    // the refresh that signIn() makes.
    s_server->setFault({{"path", kUserInfo}, {"delayMs", 400}, {"times", 1}});
    MyAccountController* a = account();
    bool done = false;
    // The controller and the flag are passed as parameters, because a coroutine keeps copies of
    // its parameters, while captures would vanish with the temporary lambda.
    auto load = [](MyAccountController* c, bool* d) -> QCoro::Task<void> {
        co_await c->loadUserInfo();
        *d = true;
    }(a, &done);
    // At 100 ms the request is on its way and its answer still about 300 ms off, so the sign-out
    // falls between the two.
    testsupport::spin(100ms);
    runTask(a->logOut());
    // The late answer has to be handled before the checks. Looking earlier would pass even if the
    // answer restored the record.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_FALSE(UserInfoStorage::loadUserInfo().has_value());
    EXPECT_FALSE(a->userInfo().has_value());
}

// ---- deletion ----

struct FakeTunnel {
    // The state reported by isRunning(). A stop that counts as failing leaves it true and raises
    // no error, so the caller finds out only by asking.
    bool running = true;
    int stops = 0;
    int failingStops = 0;  // stops that leave the tunnel up
    int checks = 0;

    // Both callbacks point back to this object, so it must stay in place while a controller stops
    // the tunnel.
    AccountConnection connection() {
        AccountConnection c;
        c.stop = [this]() -> QCoro::Task<void> {
            ++stops;
            if (failingStops > 0) {
                --failingStops;
            } else {
                running = false;
            }
            co_return;
        };
        c.isRunning = [this]() -> QCoro::Task<bool> {
            ++checks;
            co_return running;
        };
        return c;
    }
};

TEST_F(AccountControllers, DeletionRemovesTheAccountStopsTheTunnelToastsAndGoesToSignIn) {
    const QString name = freshAccount();
    FakeTunnel tunnel;
    MyAccountController* a = account(tunnel.connection());
    // signOut() is the deletion, with confirmation, request, tunnel stop and a toast that is
    // waited for. The plain sign-out is logOut().
    runTask(a->signOut());
    EXPECT_EQ(uiLog.confirmations, 1);
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(UserInfoStorage::loadUserInfo().has_value());
    EXPECT_FALSE(tunnel.running);
    EXPECT_EQ(uiLog.waitedToasts, QStringList{"success"});
    EXPECT_EQ(uiLog.kinds(), QStringList{"go:/login"});
    // The login that worked before is now refused, so the account is gone on the server as well as
    // on this machine.
    EXPECT_FALSE(runTask(RequestManager::usernameLogin(name, "secret123")).isSuccess());
}

TEST_F(AccountControllers, DeletionRefusedByTheServiceStillSignsOutAndStopsTheTunnel) {
    const QString name = freshAccount();
    // Replaces the answer to one deletion request with a refusal carrying its own message. Later
    // requests are answered normally, which the login at the end relies on.
    s_server->setFault({{"path", kDelete},
                        {"body", {{"code", 500}, {"msg", "Deletion is not possible now"}, {"errorCode", 0}}},
                        {"times", 1}});
    FakeTunnel tunnel;
    MyAccountController* a = account(tunnel.connection());
    runTask(a->signOut());
    EXPECT_EQ(received(kDelete).size(), 1u);
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(UserInfoStorage::loadUserInfo().has_value());
    EXPECT_FALSE(tunnel.running);
    // The server's message is shown in place of "success", while the steps after it are the same
    // as for a deletion that worked.
    EXPECT_EQ(uiLog.waitedToasts, QStringList{"Deletion is not possible now"});
    EXPECT_EQ(uiLog.kinds(), QStringList{"go:/login"});
    // The service kept the account.
    EXPECT_TRUE(runTask(RequestManager::usernameLogin(name, "secret123")).isSuccess());
}

TEST_F(AccountControllers, AFailedStopIsTriedAgainSoTheCoreDoesNotKeepRunning) {
    freshAccount();
    FakeTunnel tunnel;
    // The first stop leaves the tunnel up and the second takes it down, so a total of two means
    // the state was checked and one retry was made.
    tunnel.failingStops = 1;
    MyAccountController* a = account(tunnel.connection());
    runTask(a->signOut());
    EXPECT_FALSE(tunnel.running);
    EXPECT_EQ(tunnel.stops, 2);
    EXPECT_EQ(uiLog.kinds(), QStringList{"go:/login"});
}

TEST_F(AccountControllers, AHostThatRefusesTheStopShowsE3008AndIsAskedAgainThroughTheConnectionService) {
    // The app's wiring: the connection service over the channel, the host's end scripted to
    // refuse the first stop and keep its tunnel up.
    auto [hostEnd, appEnd] = tressel::BinaryMessenger::createPair();
    // The service is given a raw pointer to the app's end, so it has to be detached again before
    // that end goes out of scope.
    PlatformService::resetForTesting(appEnd.get());
    tressel::MethodChannel host(hostEnd.get(), PlatformService::kChannelName);
    bool running = true;
    int stops = 0;
    host.setMethodCallHandler([&](const tressel::MethodCall& call, tressel::MethodResult result) {
        if (call.method == "stopVpn") {
            // The first stop is answered with an error and leaves running true, so a following
            // checkVpn reports the tunnel as still up.
            if (++stops == 1) {
                result.error("3008", "Vpn Service 关闭失败");
                return;
            }
            running = false;
            result.success(int32_t{0});
        } else if (call.method == "checkVpn") {
            result.success(running);
        } else {
            // Any other call gets an empty success, so the service isn't left waiting for an
            // answer.
            result.success();
        }
    });
    auto connection = std::make_unique<ConnectionService>();

    freshAccount();
    MyAccountController* a = account(AccountConnection::over(connection.get()));
    toasts.clear();
    runTask(a->signOut());
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(running);
    // The failed first stop yields one toast built from the host's error code 3008. The second
    // stop succeeds and adds none.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("错误代码 E3008，请重试")});
    EXPECT_EQ(uiLog.waitedToasts, QStringList{"success"});
    EXPECT_EQ(uiLog.kinds(), QStringList{"go:/login"});

    // A service gone by the time of the stop counts as a tunnel that is down.
    const AccountConnection orphan = AccountConnection::over(connection.get());
    connection.reset();
    runTask(orphan.stop());
    EXPECT_FALSE(runTask(orphan.isRunning()));
    // Still two, so the stop on the vanished service never reached the host.
    EXPECT_EQ(stops, 2);
    // Detaches the service from the messenger before the local pair is destroyed.
    PlatformService::resetForTesting(nullptr);
}

TEST_F(AccountControllers, CancelledDeletionSendsNothing) {
    signIn();
    s_server->clearRequests();
    // The recorder answers the confirmation with no, as a user would by cancelling the dialog.
    uiLog.confirm = false;
    FakeTunnel tunnel;
    MyAccountController* a = account(tunnel.connection());
    runTask(a->signOut());
    EXPECT_TRUE(received(kDelete).empty());
    EXPECT_TRUE(StorageUtil::isLogin());
    EXPECT_TRUE(tunnel.running);
    // Cancelling must come before any side effect: no request, no sign-out and no attempt to stop
    // the tunnel.
    EXPECT_EQ(tunnel.stops, 0);
    EXPECT_TRUE(uiLog.navigations.isEmpty());
}

// ---- devices ----

TEST_F(AccountControllers, DeviceListMarksThisDeviceAndNamesTheOs) {
    signIn();
    auto* d = own(new DeviceManagerController);
    runTask(d->getDeviceList());
    // The asserted size also guards the indexing below, which would otherwise run past the end of
    // a shorter list.
    ASSERT_EQ(d->devices().size(), 3u);
    EXPECT_EQ(d->devices()[0].deviceName, "iPhone 15");
    EXPECT_EQ(d->devices()[0].osLine(), "iOS 17.5");
    EXPECT_EQ(d->devices()[1].osLine(), "Android 14");
    const DeviceModel& self = d->devices()[2];
    // This device is recognised by its unique id, which matches the AppDevice value set in the
    // fixture, and not by its name.
    EXPECT_TRUE(DeviceManagerController::localDevice(*self.deviceUniqueId));
    EXPECT_FALSE(DeviceManagerController::localDevice(*d->devices()[0].deviceUniqueId));
    EXPECT_EQ(self.os(), "");  // deviceOs 3 has no name
    // Without a system name the line is just the version, with no leading space.
    EXPECT_EQ(self.osLine(), "Test OS 11");
    EXPECT_EQ(DeviceManagerController::maxDevices(), 3);

    struct Case {
        Json os;
        QString line;
    };
    // Numbers 0, 1 and 2 have names. Anything else leaves the bare version, including the text
    // "1", because a number given as text isn't converted here.
    const Case cases[] = {{0, "iOS 1"}, {1, "Android 1"}, {2, "MacOS 1"}, {3, "1"}, {-1, "1"}, {nullptr, "1"},
                          {"1", "1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceModel::fromJson({{"deviceOs", c.os}, {"osVersion", "1"}}).osLine(), c.line) << c.os.dump();
    }
    // Each key holds a different value, so two fields swapped while reading or writing would break
    // the comparison.
    const Json round = {{"deviceName", "A"},  {"deviceOs", 1},   {"devicePlatform", 2}, {"deviceUniqueId", "x"},
                        {"id", 4},            {"lastLoginTime", 5}, {"logTime", 6},        {"osVersion", "14"},
                        {"remark", ""},       {"userId", 9}};
    EXPECT_EQ(DeviceModel::fromJson(round).toJson(), round);
}

TEST_F(AccountControllers, UnlinkFetchesTheListAgainAndAFailedLoadKeepsIt) {
    signIn();
    auto* d = own(new DeviceManagerController);
    runTask(d->getDeviceList());
    ASSERT_EQ(d->devices().size(), 3u);
    // A copy and not a reference, because unlinking reloads the list and the entry it came from is
    // gone afterwards. The copy is used again for the second attempt.
    const QString pixel = *d->devices()[1].deviceUniqueId;
    s_server->clearRequests();
    runTask(d->unBindDevice(pixel));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("解绑成功")});
    // One list request after clearing, which is the reload that follows a successful unlink.
    EXPECT_EQ(received(kDevices).size(), 1u);
    ASSERT_EQ(d->devices().size(), 2u);
    EXPECT_EQ(d->devices()[1].deviceUniqueId, AppDevice::deviceId);

    // Unlinking what is gone already: the service's message, no reload.
    toasts.clear();
    runTask(d->unBindDevice(pixel));
    EXPECT_EQ(toasts, QStringList{"No such device"});
    // Still one, so the refused unlink didn't fetch the list again.
    EXPECT_EQ(received(kDevices).size(), 1u);

    // A failed load keeps the list and still tells the view.
    const int loads = d->loads();
    // Makes the next list request fail once with status 503.
    s_server->setFault({{"path", kDevices}, {"status", 503}, {"times", 1}});
    runTask(d->getDeviceList());
    // The load counter goes up even though the request failed, which lets the view end its waiting
    // state, while the two devices already known stay listed.
    EXPECT_EQ(d->loads(), loads + 1);
    EXPECT_EQ(d->devices().size(), 2u);
}

}  // namespace
