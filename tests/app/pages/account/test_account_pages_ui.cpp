// The account screens on the real router: what each shows in both languages (saved as
// screenshots), the membership banner's three views, the forms' fields, the device rows,
// sign-out from the tab and from "/myAccount", the replace-then-result navigation, keyboard
// reach and accessible names.
#include "account_ui_fixture.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/pages/account/account_settings_pages.h"
#include "app/pages/account/device_manager_page.h"
#include "app/widgets/count_down_view.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/text_field.h"
#include "common_utils/utils/url_util.h"
#include "engine/services.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>

using namespace accounttest;
using testsupport::runTask;

namespace {

class AccountPagesUi : public AccountUiFixture {
protected:
    void pushAndWait(const QString& location, const QVariant& args = {}) {
        RouteUtils::push(location, args);
        ASSERT_TRUE(waitFor([&] { return top().endsWith(QString(location).remove('/')); })) << location.toStdString();
    }
    // Every widget Tab reaches from start, in order, until it comes round.
    // Keys go to the focus widget of the active window; on a loaded machine the offscreen
    // window's activation can arrive after the page, and the walk then never moves.
    static void activate(QWidget* w) {
        w->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w->window()));
    }
    static QList<QWidget*> tabChain(QWidget* start) {
        activate(start);
        start->setFocus(Qt::TabFocusReason);
        QList<QWidget*> seen{QApplication::focusWidget()};
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* next = QApplication::focusWidget();
            if (!next || seen.contains(next)) break;
            seen << next;
        }
        return seen;
    }
    static QStringList visibleTexts(QWidget* root) {
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>()) {
            if (l->isVisible()) out << l->text();
        }
        for (auto* r : root->findChildren<AccountRow*>()) {
            if (r->isVisible()) out << r->title() << r->value();
        }
        for (auto* b : root->findChildren<QPushButton*>()) {
            if (b->isVisible()) out << b->text();
        }
        return out;
    }
};

TEST_F(AccountPagesUi, EveryScreenInBothLanguages) {
    const std::pair<QString, QString> langs[] = {{"en", "en"}, {"zh_CN", "zh"}};
    for (const auto& [lang, short_] : langs) {
        SCOPED_TRACE(lang.toStdString());
        // The language is set before signing in and navigating, so that the screens are built with
        // its texts.
        useLanguage(lang);
        signIn();
        RouteUtils::go("/");
        settle();
        MyAccountView* tab = openTab();
        ASSERT_NE(tab, nullptr);
        tab->rebuild();
        ASSERT_TRUE(waitFor([&] { return !tab->showsSignedOut() && tab->accountRow(); }));
        // The phone row only while the interface is Simplified Chinese.
        EXPECT_EQ(tab->phoneRow() != nullptr, lang == "zh_CN");
        EXPECT_EQ(tab->accountRow()->value(), "demo");
        screenshot("tab4_" + lang);

        pushAndWait("/myAccount");
        screenshot("myAccount_" + lang);

        // The deletion dialog over the account page; "Cancel" closes it and nothing is sent.
        MyAccountView* route = topAs<MyAccountView>();
        ASSERT_NE(route, nullptr);
        ASSERT_TRUE(waitFor([&] { return route->deleteRow() != nullptr; }));
        QTest::mouseClick(route->deleteRow(), Qt::LeftButton);
        DeleteAccountDialog* dialog = nullptr;
        // The dialog is searched from the window, not from the page. The assignment inside the
        // condition keeps the pointer for the steps below, and isVisible() makes sure that the
        // screenshot shows an open dialog.
        ASSERT_TRUE(waitFor([&] { return (dialog = m_nav->window()->findChild<DeleteAccountDialog*>()) && dialog->isVisible(); }));
        screenshot("deleteAccountDialog_" + lang);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Waits until the dialog object is gone from the window's children, not merely hidden, so
        // the dialog pointer must not be used after this.
        ASSERT_TRUE(waitFor([&] { return !m_nav->window()->findChild<DeleteAccountDialog*>(); }));
        EXPECT_TRUE(StorageUtil::isLogin());

        // Stores a hand-made record with no user name and passwd "0", the value for which the
        // set-account form shows its two password fields. The expiry lies three days ahead,
        // 259,200,000 ms.
        storeRecord({{"id", 12}, {"username", nullptr}, {"passwd", "0"}, {"expireTime", UserInfoStorage::nowMs() + 86400000LL * 3}});
        pushAndWait("/setAccount");
        screenshot("setAccount_" + lang);
        pushAndWait("/setEmail");
        screenshot("setEmail_" + lang);
        pushAndWait("/setMobile", QVariantMap{{"isChange", true}});
        screenshot("setMobile_" + lang);
        pushAndWait("/changePwd");
        screenshot("changePwd_" + lang);
        // Going through ResultTypes::all means that a result type added there is covered without a
        // change here. Successive pushes have the same route name, so type() is what proves that
        // the right screen is on top.
        for (ResultType type : ResultTypes::all) {
            QVariantMap args{{"type", ResultTypes::name(type)}};
            if (type == ResultType::setAccountSuccess) args.insert("account", "velunar_user");
            pushAndWait("/setResult", args);
            auto* result = topAs<SetResultPage>();
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->type(), type);
            screenshot("setResult_" + ResultTypes::name(type) + "_" + lang);
        }
        // Signs in again to replace the hand-made record before the device list is asked from the
        // server.
        signIn();
        pushAndWait("/deviceManager");
        auto* devices = topAs<DeviceManagerPage>();
        ASSERT_NE(devices, nullptr);
        ASSERT_TRUE(waitFor([&] { return devices->rows().size() >= 3; }));
        screenshot("deviceManager_" + lang);

        // Signed out on the tab: the sign-in offer.
        RouteUtils::go("/");
        settle();
        // The tab is fetched again because the pointer from the start of this pass was taken
        // before go("/"). The pass ends signed out, and the next one begins with its own sign-in.
        tab = openTab();
        ASSERT_TRUE(waitFor([&] { return tab->logoutButton() != nullptr; }));
        QTest::mouseClick(tab->logoutButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return tab->showsSignedOut(); }));
        screenshot("tab4_signed_out_" + lang);
    }
}

TEST_F(AccountPagesUi, BannerShowsDaysHoursAndMinutesOrRenewNow) {
    StorageUtil::setToken("token-for-view");
    const qint64 now = 1'800'000'000'000;
    // With the clock frozen, the time left is exactly leftMs however long the test takes, so the
    // cases close to a limit cannot drift.
    UserInfoStorage::setClockForTesting([now] { return now; });
    struct Case {
        qint64 leftMs;
        Json group;
        MembershipBanner::Remaining view;
        QString text;
        QString tag;
        QString caption;
    };
    // The time left is cut down, not rounded: 59 min 59 s shows "0 h 59 mins", and two days plus 5
    // ms show "2 Days". With 30 seconds left the button already replaces the time, yet the tag and
    // the "Membership" caption stay. Only the case one second past expiry loses the tag and reads
    // "Membership Expired". Groups "1" and "3" share the tag "Standard".
    const Case cases[] = {
        {30'000, "1", MembershipBanner::Remaining::renew, "Renew Now", "Standard", "Membership"},
        {59 * 60'000 + 59'000, "2", MembershipBanner::Remaining::hoursAndMinutes, "0 h 59 mins", "Lite", "Membership"},
        {23 * 3'600'000LL + 59 * 60'000, "100", MembershipBanner::Remaining::hoursAndMinutes, "23 h 59 mins", "Trial",
         "Membership"},
        {2 * 86'400'000LL + 5, "3", MembershipBanner::Remaining::days, "2 Days", "Standard", "Membership"},
        {-1000, "1", MembershipBanner::Remaining::renew, "Renew Now", "", "Membership Expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        storeRecord({{"id", 42}, {"nodeGroup", c.group}, {"expireTime", now + c.leftMs}});
        // A new banner is built for each case after its record is stored. Its callback is empty
        // because the button is not pressed in this loop.
        MembershipBanner banner([] {});
        EXPECT_EQ(banner.remaining(), c.view);
        EXPECT_EQ(banner.remainingText(), c.text);
        EXPECT_EQ(banner.tag() ? banner.tag()->text() : QString(), c.tag);
        EXPECT_EQ(banner.renewButton() != nullptr, c.view == MembershipBanner::Remaining::renew);
        // Nothing here shows the banner, so the list of visible texts can be empty; the lookup by
        // object name then checks the caption.
        EXPECT_TRUE(visibleTexts(&banner).contains(c.caption) || banner.findChild<QLabel*>("membershipCaption")->text() == c.caption);
        EXPECT_EQ(banner.copyRow()->value(), "42");
        EXPECT_EQ(banner.copyRow()->text(), "User ID:42");
    }

    // "Renew Now" returns to the shell's shop tab (a real account with 30 seconds left).
    UserInfoStorage::setClockForTesting({});
    signIn();
    s_server->patchUser("demo", {{"expireTime", UserInfoStorage::nowMs() + 30'000}});
    // The patch changes the server's copy only, so the stored record is refreshed before a banner
    // is built from it.
    refreshRecord();
    RouteUtils::go("/");
    settle();
    openTab();
    pushAndWait("/myAccount");
    auto* view = topAs<MyAccountView>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->banner() && view->banner()->renewButton(); }));
    QTest::mouseClick(view->banner()->renewButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_" && shell() && shell()->currentIndex() == 1; }));
    // Gives the demo account 30 days again for the tests that follow. That is 2,592,000,000 ms,
    // more than a 32-bit int holds, hence the LL.
    s_server->patchUser("demo", {{"expireTime", UserInfoStorage::nowMs() + 30LL * 86'400'000}});
}

TEST_F(AccountPagesUi, TheTabRefreshesTheRecordEachTimeItIsShown) {
    const std::string userInfo = "/v4/api/system/system_user_info";
    signIn();
    RouteUtils::go("/");
    settle();
    // Clearing the log just before the tab opens makes the counts below cover this test's showings
    // only.
    s_server->clearRequests();
    MyAccountView* tab = openTab();
    // The first showing's refresh has answered.
    ASSERT_TRUE(waitFor([&] { return received(userInfo).size() == 1; }));
    // A request seen by the server is not yet an answer applied to the screen. The pause lets the
    // first reply arrive, so that it is not mistaken for the second refresh.
    testsupport::spin(200ms);
    settle();
    ASSERT_EQ(tab->downstreamValue()->text(), "0 B");
    // The texts expected below are five times the patched counters: 1024 gives 5120 bytes, "5.00
    // KB", and 300 gives 1500 bytes, "1.46 KB". The patch comes before the tab is left, so only a
    // new request on the second showing can bring these numbers in.
    s_server->patchUser("demo", {{"d", 1024}, {"u", 300}});
    shell()->selectTab(0);
    settle();
    tab = openTab();
    EXPECT_TRUE(waitFor([&] {
        return tab->downstreamValue() && tab->downstreamValue()->text() == "5.00 KB" &&
               tab->upstreamValue()->text() == "1.46 KB";
    }));
    EXPECT_EQ(received(userInfo).size(), 2u);
    // The traffic goes back to zero on the shared account, since this test itself starts from "0
    // B".
    s_server->patchUser("demo", {{"d", 0}, {"u", 0}});
}

TEST_F(AccountPagesUi, CopyingTheUserIdPutsItOnTheClipboard) {
    signIn();
    RouteUtils::go("/");
    settle();
    MyAccountView* tab = openTab();
    ASSERT_TRUE(waitFor([&] { return tab->banner() != nullptr; }));
    QTest::mouseClick(tab->banner()->copyRow(), Qt::LeftButton);
    // The clipboard gets the bare id, without the "User ID:" prefix that the row displays.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), UserInfoStorage::userId());
    EXPECT_TRUE(toasts.contains("Copied Successfully")) << toasts.join("|").toStdString();
}

TEST_F(AccountPagesUi, SetAccountShowsPasswordFieldsOnlyForPasswdZero) {
    // The last value is a JSON null. Only the string "0" asks for a password; null and "1" both
    // lead to the tip instead of the two fields.
    for (const Json& passwd : {Json("0"), Json("1"), Json()}) {
        SCOPED_TRACE(passwd.dump());
        storeRecord({{"id", 9}, {"passwd", passwd}});
        RouteUtils::go("/setAccount");
        ASSERT_TRUE(waitFor([&] { return topAs<SetAccountPage>() != nullptr; }));
        auto* page = topAs<SetAccountPage>();
        const bool needs = passwd == Json("0");
        EXPECT_EQ(page->passwordField() != nullptr, needs);
        EXPECT_EQ(page->passwordAgainField() != nullptr, needs);
        EXPECT_EQ(page->tip() != nullptr, !needs);
        if (needs) {
            EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
            EXPECT_EQ(page->passwordAgainField()->hint(), "Re-enter Password");
        } else {
            EXPECT_EQ(page->tip()->text(), "If you signed up via email, your password remains unchanged.");
        }
    }
}

TEST_F(AccountPagesUi, FormTitlesFollowTheChangeFlag) {
    struct Case {
        QString location;
        QVariant args;
        QString title;
    };
    // The title turns to "Update" only for a map with isChange set. Arguments of another type,
    // like the plain string here, count as no flag and must not break the page.
    const Case cases[] = {
        {"/setEmail", {}, "Set Email Address"},
        {"/setEmail", QVariantMap{{"isChange", true}}, "Update Email"},
        {"/setEmail", QString("not a map"), "Set Email Address"},
        {"/setMobile", {}, "Set Phone Number"},
        {"/setMobile", QVariantMap{{"isChange", true}}, "Update Phone Number"},
        {"/changePwd", {}, "Password Settings"},
    };
    for (const Case& c : cases) {
        RouteUtils::go(c.location, c.args);
        settle();
        // The forms are looked up as AccountScaffold, the type they have in common, so one loop
        // can read the title of each.
        auto* scaffold = topAs<AccountScaffold>();
        ASSERT_NE(scaffold, nullptr);
        EXPECT_EQ(scaffold->findChild<QLabel*>("appBarTitle")->text(), c.title) << c.location.toStdString();
    }
    RouteUtils::go("/setMobile");
    settle();
    auto* mobile = topAs<SetMobilePage>();
    EXPECT_EQ(mobile->findChild<QLabel*>("countryPrefix")->text(), "+86");
    EXPECT_EQ(mobile->countDown()->text(), "Get Code");
}

TEST_F(AccountPagesUi, DeviceRowsMarkThisDeviceWithoutUnlinkAndUnlinkReloads) {
    signIn();
    RouteUtils::go("/deviceManager");
    DeviceManagerPage* page = nullptr;
    // Expects exactly three devices, this one included. The unlink below stays on the shared
    // server, so a later test in the same run may find one device fewer and has to allow for it.
    ASSERT_TRUE(waitFor([&] { return (page = topAs<DeviceManagerPage>()) && page->rows().size() == 3; }));
    EXPECT_EQ(page->maxDevicesLabel()->text(), "Maximum Devices 3");
    int local = 0;
    DeviceRow* pixel = nullptr;
    for (DeviceRow* row : page->rows()) {
        const QString os = row->osLabel()->text();
        // The badge and the unlink button exclude each other: the row of this device has the badge
        // and no button, and the other rows have the button. The counter then proves that exactly
        // one row is local.
        if (row->badge()) {
            ++local;
            EXPECT_EQ(row->badge()->text(), "Current Device");
            EXPECT_EQ(row->unbindButton(), nullptr);
            EXPECT_EQ(os, "OS Version Test OS 11");  // deviceOs 3: the version alone
        } else {
            ASSERT_NE(row->unbindButton(), nullptr);
            EXPECT_EQ(row->unbindButton()->text(), "Unlink");
            if (os.contains("Android")) pixel = row;
        }
    }
    EXPECT_EQ(local, 1);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->osLabel()->text(), "OS Version Android 14");

    s_server->clearRequests();
    // The load count is taken before the click. Waiting for a higher count together with two rows
    // shows that the list was loaded again, not just that a row was removed from the screen.
    const int loads = page->controller()->loads();
    QTest::mouseClick(pixel->unbindButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->controller()->loads() > loads && page->rows().size() == 2; }));
    EXPECT_EQ(received("/v4/api/user/user_get_device_list").size(), 1u);
    EXPECT_TRUE(toasts.contains(QStringLiteral("解绑成功")));

    // Reload by the app bar's button.
    QTest::mouseClick(page->reloadButton(), Qt::LeftButton);
    // The request log was not cleared after the unlink, so its one reload plus this one make two.
    ASSERT_TRUE(waitFor([&] { return received("/v4/api/user/user_get_device_list").size() == 2; }));
}

// Device names, versions and identifiers come from the service and are shown as text: markup in
// them is neither read (no huge size, no file loaded) in the labels nor in the tool tip.
TEST_F(AccountPagesUi, DeviceTextWithTagsShowsTheTags) {
    signIn();
    const QString markup = QStringLiteral("<img width=20000 height=20000 src=\"/etc/hostname\"><b>x</b>");
    // Starts from a real reply and swaps three strings in each device, so the rest of the body
    // keeps the form the page expects. The list below is a reference into body, which is why the
    // edits show up in body.dump().
    const ResResult real = runTask(RequestManager::getDeviceList());
    ASSERT_TRUE(real.isSuccess());
    Json body = real.data();
    Json& list = body["data"];
    ASSERT_TRUE(list.is_array() && !list.empty()) << body.dump();
    for (Json& d : list) {
        d["deviceName"] = markup.toStdString();
        d["osVersion"] = markup.toStdString();
        d["deviceUniqueId"] = markup.toStdString();
    }
    s_server->setFault({{"path", "/v4/api/user/user_get_device_list"}, {"body", body.dump()}});
    RouteUtils::go("/deviceManager");
    DeviceManagerPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = topAs<DeviceManagerPage>()) && !page->rows().isEmpty(); }));
    int shown = 0;
    for (QLabel* l : page->findChildren<QLabel*>()) {
        // Labels without a tag in their text or accessible name are skipped, so only those that
        // carry the service's strings are checked.
        if (!l->text().contains(QLatin1Char('<')) && !l->accessibleName().contains(QLatin1Char('<'))) continue;
        ++shown;
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
        // If the markup were read, the image would ask for 20000 pixels each way. As plain text a
        // label stays far below these limits.
        EXPECT_LT(l->sizeHint().width(), 2000) << l->objectName().toStdString();
        EXPECT_LT(l->sizeHint().height(), 200) << l->objectName().toStdString();
        if (!l->toolTip().isEmpty()) {
            // Rich text whose only content is the text itself, tags and all.
            QTextDocument doc;
            doc.setHtml(l->toolTip());
            // Parsing the tool tip as HTML must give the tags back as characters, which happens
            // only if they were escaped. Other text may come before them, hence endsWith.
            EXPECT_TRUE(doc.toPlainText().endsWith(markup)) << l->toolTip().toStdString();
        }
    }
    // Keeps the loop from passing without having checked anything: three devices, for example,
    // require at least six labels.
    EXPECT_GE(shown, 2 * int(list.size()));  // the name and the identifier of every row
}

TEST_F(AccountPagesUi, SignOutFromMyAccountPopsAndSelectsHome) {
    signIn();
    RouteUtils::go("/");
    settle();
    openTab();
    pushAndWait("/myAccount");
    auto* view = topAs<MyAccountView>();
    ASSERT_TRUE(waitFor([&] { return view->logoutButton() != nullptr; }));
    QTest::mouseClick(view->logoutButton(), Qt::LeftButton);
    // Signing out on the pushed page has two effects, and the wait needs both: the route is popped
    // and the shell stands on its first tab.
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_" && shell()->currentIndex() == 0; }));
    EXPECT_FALSE(StorageUtil::isLogin());
    // The tab left behind shows the signed-out form.
    MyAccountView* tab = openTab();
    ASSERT_TRUE(waitFor([&] { return tab->showsSignedOut(); }));
    ASSERT_NE(tab->loginButton(), nullptr);
    EXPECT_EQ(tab->loginButton()->text(), "Sign In");
}

TEST_F(AccountPagesUi, AResultScreenGoesBackToWhereTheFormWasOpened) {
    // A fresh account is used because the password really changes on the server; the other tests
    // go on signing in as "demo".
    const QString name = freshAccount();
    RouteUtils::go("/");
    settle();
    openTab();
    pushAndWait("/myAccount");
    auto* view = topAs<MyAccountView>();
    ASSERT_TRUE(waitFor([&] { return view->accountRow() != nullptr; }));
    QTest::mouseClick(view->accountRow(), Qt::LeftButton);  // has a user name: change password
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_changePwd"; }));
    auto* form = topAs<ChangePwdPage>();
    QTest::keyClicks(form->passwordField()->lineEdit(), "newpass99");
    QTest::keyClick(form->passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return top() == "CommonRoute_setResult"; }));
    auto* result = topAs<SetResultPage>();
    EXPECT_EQ(result->description()->text(), "Password Updated");
    EXPECT_EQ(result->backButton()->text(), QStringLiteral("返回"));
    QTest::mouseClick(result->backButton(), Qt::LeftButton);
    // Back leads to the page that opened the form, not to the form, because the result screen took
    // the form's place in the stack.
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_myAccount"; }));
    EXPECT_TRUE(runTask(RequestManager::usernameLogin(name, "newpass99")).isSuccess());
}

TEST_F(AccountPagesUi, LatestVersionIsListedOnceTheUpgradePromptWasShownAndOpensTheDownloadLink) {
    // Stands in for the system's launcher: it records the address and reports success, so no
    // browser opens.
    struct Launcher final : tressel::UrlLauncher {
        bool openUrl(const QUrl& url) override {
            opened << url;
            return true;
        }
        QList<QUrl> opened;
    } launcher;
    UrlUtil::setLauncher(&launcher);
    signIn();
    const QString link = origin() + QStringLiteral("/download");
    ASSERT_TRUE(runTask(ConfigStorage::save({{"windowsLatestVersion", "2.8.0"}, {"windowsLatestLink", link.toStdString()}})));
    RouteUtils::go("/myAccount");
    MyAccountView* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = topAs<MyAccountView>()) && view->accountRow(); }));
    // The prompt of this version may still be shown: no row.
    EXPECT_EQ(view->latestVersionRow(), nullptr);

    StorageUtil::setUpgrade();
    // Whether the row exists is decided when the view is built, so the new flag shows only after a
    // rebuild.
    view->rebuild();
    ASSERT_NE(view->latestVersionRow(), nullptr);
    EXPECT_EQ(view->latestVersionRow()->title(), "Latest Version");
    EXPECT_EQ(view->latestVersionRow()->value(), "2.8.0");
    QTest::mouseClick(view->latestVersionRow(), Qt::LeftButton);
    EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl(link)});
    // The launcher is a local object, so UrlUtil must not keep its address once the test has
    // ended.
    UrlUtil::setLauncher(nullptr);
}

TEST_F(AccountPagesUi, FormsAndDevicesAreReachedByTabAndNamedByTheirText) {
    signIn();
    RouteUtils::go("/setEmail");
    SetEmailPage* email = nullptr;
    ASSERT_TRUE(waitFor([&] { return (email = topAs<SetEmailPage>()) != nullptr; }));
    const QList<QWidget*> formChain = tabChain(email->emailField()->lineEdit());
    const std::pair<QWidget*, QString> formControls[] = {{email->emailField()->lineEdit(), "Enter Email"},
                                                         {email->codeField()->lineEdit(), "Enter Code"},
                                                         {email->countDown(), "Get Code"},
                                                         {email->confirmButton(), "Confirm"}};
    // The text fields take their hint as accessible name, while the two buttons take their
    // caption.
    for (const auto& [w, name] : formControls) {
        EXPECT_TRUE(formChain.contains(w)) << name.toStdString();
        EXPECT_EQ(w->accessibleName(), name);
    }

    RouteUtils::go("/deviceManager");
    DeviceManagerPage* page = nullptr;
    // The demo's own devices (another test of this run may have unlinked one) and this one.
    ASSERT_TRUE(waitFor([&] { return (page = topAs<DeviceManagerPage>()) && page->rows().size() >= 2; }));
    const QList<QWidget*> chain = tabChain(page->reloadButton());
    EXPECT_EQ(page->reloadButton()->accessibleName(), "Reload");  // an icon: named as its tooltip
    int unlinks = 0;
    for (DeviceRow* row : page->rows()) {
        if (!row->unbindButton()) continue;
        ++unlinks;
        EXPECT_TRUE(chain.contains(row->unbindButton()));
        EXPECT_EQ(row->unbindButton()->accessibleName(), "Unlink");
    }
    // All rows but that of this device offer the unlink button, so the check holds whether two or
    // more devices are left.
    EXPECT_EQ(unlinks, page->rows().size() - 1);
    EXPECT_TRUE(chain.contains(page->findChild<CopyRow*>()));
}

TEST_F(AccountPagesUi, EveryControlIsReachedByTabAndNamedByItsText) {
    signIn();
    StorageUtil::setUpgrade();  // the prompt was dismissed: "Latest Version" is listed
    RouteUtils::go("/myAccount");
    MyAccountView* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = topAs<MyAccountView>()) && view->latestVersionRow(); }));
    QList<QWidget*> expected{view->banner()->copyRow(), view->accountRow(), view->emailRow(),
                             view->latestVersionRow(), view->dailyRewardsRow(), view->redeemRow(),
                             view->deleteRow(), view->logoutButton()};
    QWidget* start = view->banner()->copyRow();
    activate(start);
    start->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen{start};
    for (int i = 0; i < 20 && seen.size() < expected.size(); ++i) {
        QWidget* f = QApplication::focusWidget();
        QTest::keyClick(f, Qt::Key_Tab);
        if (QWidget* n = QApplication::focusWidget(); n && !seen.contains(n)) seen << n;
    }
    for (QWidget* w : expected) EXPECT_TRUE(seen.contains(w)) << w->objectName().toStdString();
    EXPECT_EQ(view->logoutButton()->accessibleName(), "Log Out");
    EXPECT_EQ(view->emailRow()->accessibleName(), "Email Address demo@velunar.test");
    EXPECT_EQ(view->deleteRow()->accessibleName(), "Delete Account");

    // Space on a focused row acts like a click.
    view->dailyRewardsRow()->setFocus();
    QTest::keyClick(view->dailyRewardsRow(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_dailyCheckIn"; }));
}

}  // namespace
