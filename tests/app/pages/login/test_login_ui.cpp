// Sign-in, registration and password recovery on the real pages against the devserver:
// the checks in their order with their toasts, the throttle, LoginEvent after every
// attempt, the web registration link, and one walk through all of it with screenshots.
#include "login_fixture.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/main/app_config.h"
#include "app/pages/login/forget_controller.h"
#include "app/pages/login/forget_page.h"
#include "app/pages/login/login_controller.h"
#include "app/pages/login/login_page.h"
#include "app/pages/login/register_controller.h"
#include "app/pages/login/register_page.h"
#include "app/router/placeholder_page.h"
#include "app/widgets/code_cells.h"
#include "app/widgets/code_field.h"
#include "app/widgets/tab_pages.h"
#include "app/widgets/terms_line.h"
#include "app_assets/s.h"
#include "common_utils/network/encrypt_util.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/package_utils.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"
#include "engine/services.h"

#include <QCheckBox>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using namespace logintest;

namespace {

// Request paths the tests pass to sent() to look at what reached the devserver. An empty result
// for a path shows that a submit was stopped on the client, and a count shows how many submits the
// throttle let through. kEmailLogin is also the path that setFault breaks.
const std::string kUserLogin = "/v4/api/verification/login_type_username";
const std::string kEmailLogin = "/v4/api/verification/login_type_normal";
const std::string kUserReg = "/v4/api/user/register_type_username";
const std::string kEmailReg = "/v4/api/user/register_type_normal";
const std::string kRegCode = "/v4/api/verification/verification_email_code_register";
const std::string kResetCode = "/v4/api/verification/verification_email_code_reset_pwd";
const std::string kReset = "/v4/api/user/user_reset_pwd";

// Stands in for the browser: it keeps the URL and reports success, so the sign-up link can be
// taken apart without anything opening. It is installed by address, so setLauncher(nullptr) has to
// run before the object goes out of scope.
class RecordingLauncher final : public tressel::UrlLauncher {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// A deep link source the test drives by hand. It reports no initial link, so the client starts as
// if launched without one, and links arrive through deliver() alone.
class TestLinks final : public tressel::DeepLinks {
public:
    std::optional<QString> initialLink() const override { return std::nullopt; }
    // Just emits the signal. The sign-in it sets off runs asynchronously, so a caller has to wait
    // for StorageUtil::isLogin() afterwards.
    void deliver(const QString& link) override { Q_EMIT linkReceived(link); }
};

// Enters text as key events, because QLineEdit emits textEdited for typing but not for setText().
// An empty text sends no keys and so leaves the field cleared. The focus stays in the field.
void type(TextField* field, const QString& text) {
    field->lineEdit()->setFocus();
    // Keys are inserted at the cursor, so without clearing, a second password would join the
    // first: "demo123" and then "wrong-password" would become "demo123wrong-password".
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), text);
}

class Login : public LoginFixture {};

// Submits go straight to accountLogin() instead of through the button, so that several can follow
// each other without running into the three-second throttle. loginEvents is compared as a whole
// list, which pins the number and order of the outcomes as well as their values.
TEST_F(Login, UserNameChecksInOrderAndEveryAttemptAnnouncesItsOutcome) {
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    EXPECT_EQ(topName(), QStringLiteral("StateRoute_login"));
    LoginController* c = page->controller();
    AccountView* v = page->accountView();

    // Checked before anything goes out: the fixed text for an empty name, then the length.
    testsupport::runTask(c->accountLogin());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("账号不能为空")});
    type(v->account(), QStringLiteral("demo"));
    // Seven characters, one short of what is accepted: "demo1234" with eight passes further down.
    type(v->password(), QStringLiteral("demo123"));
    testsupport::runTask(c->accountLogin());
    EXPECT_EQ(toasts.last(), S::current().pwdLimit());
    EXPECT_TRUE(sent(kUserLogin).empty());
    // That something did not happen can be checked only after pending work has had time to run, or
    // a stray event would arrive after the check.
    settle();
    EXPECT_TRUE(loginEvents.isEmpty());

    // A refused password: the backend's message, the page and its fields stay.
    type(v->password(), QStringLiteral("wrong-password"));
    // "wrong-password" has 14 characters and passes the local length check, so this refusal has to
    // come from the backend.
    testsupport::runTask(c->accountLogin());
    ASSERT_EQ(sent(kUserLogin).size(), 1u);
    EXPECT_EQ(sent(kUserLogin)[0]["params"]["username"], "demo");
    // The wording belongs to the backend, so the test asks only that there is some.
    EXPECT_FALSE(toasts.last().isEmpty());
    // One false in the list: the two submits refused locally added nothing, and the one that was
    // sent announced its failure.
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{false}; }));
    EXPECT_EQ(topName(), QStringLiteral("StateRoute_login"));
    EXPECT_EQ(v->account()->text(), QStringLiteral("demo"));
    EXPECT_FALSE(StorageUtil::isLogin());

    type(v->password(), QStringLiteral("demo1234"));
    testsupport::runTask(c->accountLogin());
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{false, true}; }));
    EXPECT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
    EXPECT_TRUE(StorageUtil::isLogin());
}

// Enter and the button share one throttle, so the second submit is dropped even though it comes by
// another way. The password is wrong on purpose: a successful sign-in would leave the page, and
// the later click needs the button still there.
TEST_F(Login, TwoSubmitsWithinThreeSecondsSendOneRequestAndDropFocus) {
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    AccountView* v = page->accountView();
    type(v->account(), QStringLiteral("demo"));
    type(v->password(), QStringLiteral("not-the-password"));
    // Enter in the password field, then a click on the button, within the same 3 seconds.
    QTest::keyClick(v->password()->lineEdit(), Qt::Key_Return);
    // Has to be checked before the mouse click, which could move the focus by itself and hide a
    // failure here.
    EXPECT_FALSE(v->password()->lineEdit()->hasFocus());
    QTest::mouseClick(v->confirm()->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loginEvents.size() == 1; }));
    // The first outcome is already in. This pause gives a wrongly admitted second request the time
    // to be sent and answered before the counts are read.
    QTest::qWait(300);
    settle();
    EXPECT_EQ(sent(kUserLogin).size(), 1u);
    EXPECT_EQ(loginEvents, QList<bool>{false});
    // After the pause the button works again.
    QTest::qWait(3000);
    // At least 3.3 seconds have passed since Enter, 300 ms and then 3000 ms, so this click falls
    // outside the pause and brings the count to two.
    QTest::mouseClick(v->confirm()->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loginEvents.size() == 2; }));
    EXPECT_EQ(sent(kUserLogin).size(), 2u);
}

TEST_F(Login, EmailSignInWithTheTimeoutTextForAnEmptyMessage) {
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    LoginController* c = page->controller();
    // Tab indexes start at 0: 0 is the user name form, 1 the e-mail form.
    QTest::mouseClick(page->tabs()->tabBar()->button(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->emailView()->isVisible(); }));
    EmailView* v = page->emailView();

    // An address whose domain has no dot is refused. The password is a valid one, so the address
    // is the only possible reason for the toast.
    type(v->email(), QStringLiteral("demo@localhost"));
    type(v->password(), QStringLiteral("demo1234"));
    testsupport::runTask(c->emailLogin());
    EXPECT_EQ(toasts, QStringList{S::current().emailCheck()});
    EXPECT_TRUE(sent(kEmailLogin).empty());

    // No answer at all: the fixed "请求超时".
    type(v->email(), QStringLiteral("demo@velunar.test"));
    s_server->setFault({{"path", kEmailLogin}, {"status", 503}, {"times", -1}});
    testsupport::runTask(c->emailLogin());
    EXPECT_EQ(toasts.last(), QStringLiteral("请求超时"));
    // A submit that got no usable answer counts as a failed attempt and is announced like a wrong
    // password.
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{false}; }));
    // Has to be cleared before the next submit, which goes to the same path and must succeed.
    s_server->clearFaults();
    // Our loading box and the pipeline's are both gone.
    EXPECT_TRUE(waitFor([] { return DialogUtils::overlayCount() <= 1; }));  // the toast may remain

    // Nothing is typed again: the failed attempt left both fields filled, and the same values now
    // sign in.
    testsupport::runTask(c->emailLogin());
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{false, true}; }));
    EXPECT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
}

// What was typed lives in two places, the field and the controller. Both are read at the end,
// since a loss in one would not show in the other.
TEST_F(Login, TabSwitchKeepsWhatWasTyped) {
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    type(page->accountView()->account(), QStringLiteral("someone"));
    QTest::mouseClick(page->tabs()->tabBar()->button(1), Qt::LeftButton);
    // The index and the visible view are awaited together because they need not change at the same
    // moment, and a hidden widget gets the focus that type() asks for only once it is shown.
    ASSERT_TRUE(waitFor([&] { return page->controller()->currentTabIndex() == 1 && page->emailView()->isVisible(); }));
    EXPECT_FALSE(page->accountView()->isVisible());
    type(page->emailView()->email(), QStringLiteral("someone@velunar.test"));
    QTest::mouseClick(page->tabs()->tabBar()->button(0), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->accountView()->isVisible(); }));
    EXPECT_EQ(page->accountView()->account()->text(), QStringLiteral("someone"));
    EXPECT_EQ(page->emailView()->email()->text(), QStringLiteral("someone@velunar.test"));
    EXPECT_EQ(page->controller()->account(), QStringLiteral("someone"));
    EXPECT_EQ(page->controller()->email(), QStringLiteral("someone@velunar.test"));
}

TEST_F(Login, CreateAccountOpensTheWebPageWithTheEncryptedDeviceId) {
    RecordingLauncher launcher;
    UrlUtil::setLauncher(&launcher);
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    QTest::mouseClick(page->accountView()->confirm()->signUpButton(), Qt::LeftButton);
    // Taken out before the assertions below: a failing ASSERT leaves the function at once, and the
    // address of a destroyed local would stay installed for later tests.
    UrlUtil::setLauncher(nullptr);
    ASSERT_EQ(launcher.opened.size(), 1);
    const QUrl url = launcher.opened[0];
    EXPECT_EQ(url.scheme(), "https");
    // authority() keeps a port where host() would drop it, and the registration host can carry
    // one, as the devserver's does.
    EXPECT_EQ(url.authority(), DisplayStorage::regHost());
    EXPECT_EQ(url.path(), "/register");
    const QUrlQuery q(url);
    const auto items = q.queryItems(QUrl::FullyDecoded);
    // Must stop the test on failure, as the next lines index items 0 to 4.
    ASSERT_EQ(items.size(), 5);
    // queryItems() keeps the order of the URL, so this list checks the order of the keys as well
    // as their names.
    const QStringList keys{items[0].first, items[1].first, items[2].first, items[3].first, items[4].first};
    EXPECT_EQ(keys, (QStringList{"from", "platform", "deviceId", "model", "appVersion"}));
    EXPECT_EQ(items[0].second, "marketing");
    EXPECT_EQ(items[1].second, "windows");
    // The expected value comes from the same EncryptUtil, so the comparison relies on equal input
    // giving equal output. The line after it rules out an id that went through unchanged.
    EXPECT_EQ(items[2].second, EncryptUtil::aesEncrypt(QStringLiteral("login-test-device")));
    EXPECT_NE(items[2].second, "login-test-device");
    EXPECT_EQ(items[3].second, "Test Model 7");
    EXPECT_EQ(items[4].second, PackageUtils::version());
    // The Base64 padding and signs travel percent-encoded, not as query syntax.
    EXPECT_FALSE(url.toString(QUrl::FullyEncoded).contains("+"));

    // The registration host follows the display configuration, without its scheme.
    Json display = Json::parse(R"({"channelRegDomain":"https://reg.velunar.test"})");
    testsupport::runTask(DisplayStorage::save(display));
    EXPECT_EQ(LoginController::signUpUrl().host(), "reg.velunar.test");
}

// Three refusals come first, in the order account, password length, terms, and none of them may
// send a request, announce an outcome or record an event. The button is used for the one submit
// that should go through.
TEST_F(Login, RegistrationByUserNameNeedsTheTermsAndSendsAnEmptyInvitation) {
    auto* page = open<RegisterDesktopPage>(QStringLiteral("/register"));
    ASSERT_TRUE(page);
    EXPECT_EQ(topName(), QStringLiteral("StateRoute_register"));
    RegisterController* c = page->controller();
    AccountRegisterView* v = page->accountView();

    testsupport::runTask(c->accountRegister());
    // The password is empty too, yet the account is what gets reported, so the account is checked
    // first.
    EXPECT_EQ(toasts, QStringList{S::current().accountNotEmpty()});
    type(v->account(), QStringLiteral("newcomer"));
    // Seven characters are refused here and eight pass below, which puts the limit between them.
    type(v->password(), QStringLiteral("1234567"));
    testsupport::runTask(c->accountRegister());
    EXPECT_EQ(toasts.last(), S::current().pwdLimit());
    type(v->password(), QStringLiteral("12345678"));
    // The box starts ticked, so a single click withdraws the agreement. The second click further
    // down restores it.
    QTest::mouseClick(v->terms()->checkBox(), Qt::LeftButton);
    EXPECT_FALSE(c->accountAgreement());
    testsupport::runTask(c->accountRegister());
    EXPECT_EQ(toasts.last(), S::current().pleaseReadPrivacyPolicy());
    EXPECT_TRUE(sent(kUserReg).empty());
    settle();
    EXPECT_TRUE(loginEvents.isEmpty());

    v->terms()->checkBox()->click();
    EXPECT_TRUE(c->accountAgreement());
    QTest::mouseClick(v->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{true}; }));
    const auto regs = sent(kUserReg);
    ASSERT_EQ(regs.size(), 1u);
    // The key has to be present with an empty text even when nobody was invited. Presence is
    // asserted first because regs is const, and a const JSON object must not be indexed with a
    // missing key.
    ASSERT_TRUE(regs[0]["params"].contains("refer_by"));
    EXPECT_EQ(regs[0]["params"]["refer_by"], "");
    EXPECT_EQ(regs[0]["params"]["username"], "newcomer");
    EXPECT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
    // Exactly one event for the whole test: the three refused submits recorded none.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, "sign_up");
    EXPECT_EQ(events[0].second.value("method").toString(), "accountRegister");
}

// The code is requested through the countdown button and read back with lastCode(), in place of
// opening a mail. Registration is then submitted twice, without the code and with it, and just the
// second may reach the backend.
TEST_F(Login, RegistrationByEmailWithTheMailedCode) {
    auto* page = open<RegisterDesktopPage>(QStringLiteral("/register"));
    ASSERT_TRUE(page);
    RegisterController* c = page->controller();
    QTest::mouseClick(page->tabs()->tabBar()->button(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->emailView()->isVisible(); }));
    EmailRegisterView* v = page->emailView();
    EXPECT_FALSE(v->codeHint()->isVisible());

    // No code for a malformed address; the countdown stays ready.
    type(v->email(), QStringLiteral("fresh@velunar"));
    v->code()->countDown()->click();
    // click() returns before the attempt is over, so the toast is read only once isSending() has
    // dropped.
    ASSERT_TRUE(waitFor([&] { return !v->code()->countDown()->isSending(); }));
    EXPECT_EQ(toasts.last(), S::current().emailCheck());
    // A refused address must not start the countdown, or the corrected address could not be sent
    // right away as it is below.
    EXPECT_EQ(v->code()->countDown()->state(), CountDownView::State::idle);

    type(v->email(), QStringLiteral("fresh@velunar.test"));
    v->code()->countDown()->click();
    // This state follows an accepted send. The code exists on the devserver by then, so lastCode()
    // can be asked for it.
    ASSERT_TRUE(waitFor([&] { return v->code()->countDown()->state() == CountDownView::State::loading; }));
    EXPECT_TRUE(c->codeSent());
    EXPECT_TRUE(waitFor([&] { return v->codeHint()->isVisible(); }));
    const std::string code = lastCode("fresh@velunar.test", "register");
    ASSERT_FALSE(code.empty());

    type(v->password(), QStringLiteral("fresh-pass-1"));
    // Address and password are valid here, so the missing code is the single reason left for a
    // refusal.
    testsupport::runTask(c->emailRegister());
    EXPECT_EQ(toasts.last(), S::current().codeNotEmpty());
    type(v->code()->field(), QString::fromStdString(code));
    type(v->inviteCode(), QString());
    testsupport::runTask(c->emailRegister());
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{true}; }));
    const auto regs = sent(kEmailReg);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0]["params"]["refer_by"], "");
    // No country is chosen anywhere in the test: "EN" is what the client sends by itself.
    EXPECT_EQ(regs[0]["params"]["country"], "EN");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].second.value("method").toString(), "emailRegister");
}

// Starts from the sign-in page rather than opening recovery directly, so that there is a form to
// come back to. The "demo" typed into it is the mark by which the test recognises that form at the
// end. Steps count from 0, and each has its own continue button.
TEST_F(Login, RecoveryStepsAndTheirChecks) {
    auto* login = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(login);
    type(login->accountView()->account(), QStringLiteral("demo"));
    QTest::mouseClick(login->accountView()->confirm()->forgetButton(), Qt::LeftButton);
    // Filled by the assignment inside the wait below, so it is non-null once that ASSERT has
    // passed.
    ForgetPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = top<ForgetPage>()) != nullptr; }));
    ForgetController* c = page->controller();
    EXPECT_EQ(page->visibleStep(), 0);
    EXPECT_GE(page->formColumn()->width(), 400);
    EXPECT_LE(page->formColumn()->width(), 600);

    type(page->emailField(), QStringLiteral("demo@velunar.test"));
    QTest::mouseClick(page->continueButton(0), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->visibleStep() == 1; }));
    EXPECT_TRUE(page->stepText(1)->text().contains("demo@velunar.test"));
    const std::string code = lastCode("demo@velunar.test", "reset");
    // The code is split below into substr(0, 3) and substr(3), which makes three characters and
    // one only if it has exactly four.
    ASSERT_EQ(code.size(), 4u);

    // Three characters: nothing, not even a message.
    toasts.clear();
    page->codeCells()->setFocus();
    QTest::keyClicks(page->codeCells(), QString::fromStdString(code.substr(0, 3)));
    QTest::mouseClick(page->continueButton(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->visibleStep(), 1);
    EXPECT_TRUE(toasts.isEmpty());
    // Adds the fourth character to the three still in the cells: the ignored submit did not clear
    // them.
    QTest::keyClicks(page->codeCells(), QString::fromStdString(code.substr(3)));
    QTest::mouseClick(page->continueButton(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->visibleStep() == 2; }));

    // Different passwords are refused as such before their length is looked at.
    type(page->passwordField(), QStringLiteral("short"));
    type(page->passwordAgainField(), QStringLiteral("other"));
    // "short" and "other" both have five characters, so they break both rules at once. The single
    // toast about the difference shows which check comes first.
    testsupport::runTask(c->setupUserPwd());
    EXPECT_EQ(toasts, QStringList{S::current().pwdNotSame()});
    type(page->passwordAgainField(), QStringLiteral("short"));
    // Now the passwords agree, and their five characters run into the length check.
    testsupport::runTask(c->setupUserPwd());
    EXPECT_EQ(toasts.last(), S::current().pwdLimit());
    EXPECT_TRUE(sent(kReset).empty());

    type(page->passwordField(), QStringLiteral("brand-new-9"));
    type(page->passwordAgainField(), QStringLiteral("brand-new-9"));
    testsupport::runTask(c->setupUserPwd());
    // Back on the sign-in form as it was.
    ASSERT_TRUE(waitFor([&] { return topName() == QStringLiteral("StateRoute_login"); }));
    auto* again = top<LoginDesktopPage>();
    // The same object, not a new page of the same type, which is why the typed account is still
    // there.
    ASSERT_EQ(again, login);
    EXPECT_EQ(again->accountView()->account()->text(), QStringLiteral("demo"));
    const auto resets = sent(kReset);
    ASSERT_EQ(resets.size(), 1u);
    // The code entered in the second step has to be carried through to this last request.
    EXPECT_EQ(resets[0]["params"]["code"], code);
}

// Jumps to the last step through the controller, without a mail or a code. Back then leaves
// recovery altogether instead of returning to the step before.
TEST_F(Login, BackLeavesRecoveryFromAnyStep) {
    auto* page = open<ForgetPage>(QStringLiteral("/forget"));
    ASSERT_TRUE(page);
    page->controller()->setupEmail(QStringLiteral("demo@velunar.test"));
    // UserStep::three is the step that visibleStep() reports as 2.
    page->controller()->setStep(UserStep::three);
    settle();
    EXPECT_EQ(page->visibleStep(), 2);
    QTest::mouseClick(page->appBar()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
}

// Fetches the registration page and posts its form as a browser would, without following
// the final redirect: its target is the client's own deep link.
QCoro::Task<QString> registerOnTheWebPage(QUrl pageUrl, QString username, QString password) {
    // Declared before both replies, so it is destroyed after them: the replies are its children,
    // and the unique_ptrs must delete them first. The arguments are taken by value because they
    // have to live in the coroutine across each co_await.
    QNetworkAccessManager nam;
    QNetworkRequest get(pageUrl);
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> form(co_await nam.get(get));
    const QString html = QString::fromUtf8(form->readAll());
    // A wrong status or a page without a form ends in an empty string, which fails the caller's
    // check for the link prefix.
    if (form->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !html.contains("<form"))
        co_return {};
    QUrlQuery body(pageUrl);  // the hidden fields repeat the page's query
    // Follows the items copied from the page's query, so the device data and the new account
    // travel in one form.
    body.addQueryItem("username", username);
    body.addQueryItem("password", password);
    QUrl post = pageUrl;
    // A null string removes the query along with its question mark. The values go in the body
    // instead.
    post.setQuery(QString());
    QNetworkRequest req(post);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray payload = body.toString(QUrl::FullyEncoded).toUtf8();
    std::unique_ptr<QNetworkReply> reply(co_await nam.post(req, payload));
    // The redirect is the sign of success here, and its Location is returned as text for the test
    // to deliver itself.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302) co_return {};
    co_return QString::fromUtf8(reply->rawHeader("Location"));
}

TEST_F(Login, EndToEndSignInRegisterResetWithScreenshots) {
    TestLinks links;
    AppConfig::ensureInitialized(m_nav, &links);
    // The display configuration names the devserver as the registration host.
    const ResResult display = testsupport::runTask(RequestManager::displayConfig());
    ASSERT_TRUE(display.isSuccess());
    testsupport::runTask(DisplayStorage::save(display.payload()));
    EXPECT_EQ(DisplayStorage::regHost(), QUrl(origin()).authority());

    // 1. User name.
    auto* page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    type(page->accountView()->account(), QStringLiteral("demo"));
    type(page->accountView()->password(), QStringLiteral("demo1234"));
    screenshot(m_nav, QStringLiteral("login_filled"), QStringLiteral("login_e2e"));
    QTest::mouseClick(page->accountView()->confirm()->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loginEvents == QList<bool>{true}; }));
    ASSERT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
    // Each step has to start signed out. Otherwise isLogin() would still be true from the step
    // before, and the waits for it in steps 3 and 4 would pass at once.
    testsupport::runTask(StorageUtil::logout());

    // 2. E-mail.
    page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    QTest::mouseClick(page->tabs()->tabBar()->button(1), Qt::LeftButton);
    type(page->emailView()->email(), QStringLiteral("demo@velunar.test"));
    type(page->emailView()->password(), QStringLiteral("demo1234"));
    QTest::mouseClick(page->emailView()->confirm()->loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return loginEvents.size() == 2 && loginEvents.last(); }));
    testsupport::runTask(StorageUtil::logout());

    // 3. The web page: "Create Account" names it; registering there hands a token to the
    // deep link, which signs the new account in. The devserver serves plain HTTP on
    // loopback, so the page is fetched with the link's host, path and query over http.
    page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    QUrl web = LoginController::signUpUrl();
    EXPECT_EQ(web.scheme(), "https");
    web.setScheme("http");
    const QString link =
        testsupport::runTask(registerOnTheWebPage(web, QStringLiteral("webcomer"), QStringLiteral("web-pass-1")));
    ASSERT_TRUE(link.startsWith("velunar://")) << link.toStdString();
    EXPECT_TRUE(QUrlQuery(QUrl(link)).hasQueryItem("token"));
    // Until now the account was created outside the client, with a separate network manager. This
    // link is the first the client hears of it.
    links.deliver(link);
    ASSERT_TRUE(waitFor([] { return StorageUtil::isLogin(); }));
    EXPECT_TRUE(waitFor([&] { return topName() == QStringLiteral("CommonRoute_"); }));
    // isLogin() says that somebody is signed in, not who. The backend's answer proves that the
    // token belongs to the account just registered.
    const ResResult me = testsupport::runTask(RequestManager::fetchSystemUserInfo());
    ASSERT_TRUE(me.isSuccess());
    EXPECT_EQ(me.payload().value("username", ""), "webcomer");
    testsupport::runTask(StorageUtil::logout());

    // 4. Reset the password of the e-mail account and sign in with the new one.
    page = open<LoginDesktopPage>(QStringLiteral("/login"));
    ASSERT_TRUE(page);
    QTest::mouseClick(page->accountView()->confirm()->forgetButton(), Qt::LeftButton);
    ForgetPage* forget = nullptr;
    ASSERT_TRUE(waitFor([&] { return (forget = top<ForgetPage>()) != nullptr; }));
    type(forget->emailField(), QStringLiteral("demo@velunar.test"));
    screenshot(m_nav, QStringLiteral("forget_one"), QStringLiteral("login_e2e"));
    QTest::mouseClick(forget->continueButton(0), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return forget->visibleStep() == 1; }));
    forget->codeCells()->setFocus();
    // The code is read only after the second step has appeared, when the request for it has been
    // answered.
    QTest::keyClicks(forget->codeCells(), QString::fromStdString(lastCode("demo@velunar.test", "reset")));
    screenshot(m_nav, QStringLiteral("forget_two"), QStringLiteral("login_e2e"));
    QTest::mouseClick(forget->continueButton(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return forget->visibleStep() == 2; }));
    type(forget->passwordField(), QStringLiteral("reset-pass-7"));
    type(forget->passwordAgainField(), QStringLiteral("reset-pass-7"));
    QTest::mouseClick(forget->continueButton(2), Qt::LeftButton);
    // Recovery returns to the very page opened for this step, so the page pointer can go on being
    // used.
    ASSERT_TRUE(waitFor([&] { return top<LoginDesktopPage>() == page; }));
    QTest::mouseClick(page->tabs()->tabBar()->button(1), Qt::LeftButton);
    type(page->emailView()->email(), QStringLiteral("demo@velunar.test"));
    type(page->emailView()->password(), QStringLiteral("reset-pass-7"));
    screenshot(m_nav, QStringLiteral("login_new_password"), QStringLiteral("login_e2e"));
    QTest::mouseClick(page->emailView()->confirm()->loginButton(), Qt::LeftButton);
    // The logout after step 3 makes isLogin() meaningful here: it can be true only through the new
    // password.
    ASSERT_TRUE(waitFor([&] { return StorageUtil::isLogin() && topName() == QStringLiteral("CommonRoute_"); }));
    EXPECT_TRUE(loginEvents.last());
}

}  // namespace
