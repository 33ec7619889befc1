// The More tab's rules without a screen: the mode switch and when it asks the host, the
// group-purchase entry, the language event, and the addresses of the group-purchase page
// and the support chat.
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/more/more_controller.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/package_utils.h"
#include "common_utils/utils/toast_presenter.h"
#include "velunar_build_settings.h"

#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::runTask;

namespace {

// Exercises a MoreController with no widgets. SetUp points the preferences at a temporary file,
// pins the language to English and diverts toasts into a list; make() then builds a controller
// whose injected actions give scripted answers and record what they were asked. The tests call
// controller methods, run the returned tasks to their end, and compare stored preferences, opened
// addresses, toasts and listener counters. The stores are process-wide singletons, so rows of a
// table share them and have to reset what they depend on. The address builders are static and are
// also tested directly on plain values.
class MoreControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The path is set before initSP, so that the store initialises from the temporary file and
        // not from a path left by an earlier test.
        SPUtils::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
        runTask(SPUtils::instance().initSP());
        StorageUtil::setSimplifiedChineseHook([] { return false; });
        // The toast expectations are literal English strings, so the language is fixed before any
        // controller exists.
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        ToastPresenter::install([this](const QString& m) { toasts << m; });
    }
    // The presenter captures this fixture, so it is replaced before the fixture goes; a later
    // toast would otherwise write to a destroyed list.
    void TearDown() override { ToastPresenter::install({}); }

    // A controller whose sheet answers `sheet` and whose host answers `running`.
    MoreController* make(std::optional<bool> sheet, std::optional<bool> running) {
        MoreActions a;
        // A coroutine lambda reads its captures through the closure object, so the closure must
        // outlive the task. It is moved into the controller's actions, and runTask finishes the
        // task before the controller is replaced.
        a.presentModeSheet = [this, sheet](bool smart) -> QCoro::Task<std::optional<bool>> {
            sheetShownWith = smart;
            co_return sheet;
        };
        a.checkVpn = [this, running]() -> QCoro::Task<std::optional<bool>> {
            ++hostQueries;
            co_return running;
        };
        a.openUri = [this](const QUrl& url) {
            // FullyEncoded keeps escapes such as %2B and %20 in the recorded text, so the tests
            // compare what would really be sent.
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        };
        // The fixture owns the controller. A second make() destroys the first one, so pointers
        // returned earlier are dead from then on.
        m_controller = std::make_unique<MoreController>(std::move(a));
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        return m_controller.get();
    }

    testsupport::PrefsTempDir m_dir;
    std::unique_ptr<MoreController> m_controller;
    QStringList toasts;
    QStringList opened;
    // Empty until a sheet has been shown, which keeps "not shown" apart from "shown with smart
    // mode off".
    std::optional<bool> sheetShownWith;
    int hostQueries = 0;
};

TEST_F(MoreControllerTest, ModeSwitch) {
    struct Case {
        const char* name;
        std::optional<bool> sheet;    // the sheet's answer (true = smart)
        std::optional<bool> running;  // the host's answer
        // Expected number of host queries: none when the sheet closes without a choice, one once a
        // mode has been picked.
        int queries;
        bool smartAfter;
        bool toast;
    };
    // All rows start with smart mode off. In "disconnected" the sheet answers true and the host
    // false, so one query is made, true is stored and no toast appears. A missing host answer is
    // handled like a running connection: the mode stays and the toast is shown.
    const Case cases[] = {
        {"closed without a choice", std::nullopt, false, 0, false, false},
        {"connected", true, true, 1, false, true},
        {"host gave no answer", true, std::nullopt, 1, false, true},
        {"disconnected", true, false, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorageUtil::setSmartMode(false);
        toasts.clear();
        hostQueries = 0;
        MoreController* more = make(c.sheet, c.running);
        // Sampled after make(), so that whatever page init does to the counter is not mistaken for
        // a notification from switchMode().
        const int before = more->getMultiIdValue({MoreController::kUpdateMode});
        runTask(more->switchMode());
        EXPECT_EQ(sheetShownWith, std::optional<bool>(false));  // the current mode is ticked
        EXPECT_EQ(hostQueries, c.queries);
        EXPECT_EQ(StorageUtil::smartMode(), c.smartAfter);
        EXPECT_EQ(toasts, c.toast ? QStringList{QStringLiteral("Disconnect before switching modes.")} : QStringList{});
        // With false as the starting mode, smartAfter also says whether the mode changed, so it
        // doubles as the expectation that kUpdateMode listeners were notified.
        EXPECT_EQ(more->getMultiIdValue({MoreController::kUpdateMode}) != before, c.smartAfter);
    }
}

TEST_F(MoreControllerTest, GroupPurchaseIsHiddenOnlyForTheTextZero) {
    struct Case {
        const char* name;
        // An empty optional means nothing is stored at all, which hides the entry; a stored object
        // that merely lacks the key shows it.
        std::optional<Json> config;
        bool shown;
    };
    const Case cases[] = {
        {"no configuration stored", std::nullopt, false},
        {"\"0\"", Json{{"jointTransactionEnable", "0"}}, false},
        {"empty text", Json{{"jointTransactionEnable", ""}}, true},
        {"\"1\"", Json{{"jointTransactionEnable", "1"}}, true},
        {"key absent", Json{{"alipayEnable", 1}}, true},
        {"number 0 is not the text", Json{{"jointTransactionEnable", 0}}, true},
    };
    // One controller serves all the rows, because showGroup() follows the stored configuration on
    // each call without needing an event in between.
    MoreController* more = make(std::nullopt, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's record, so that a row without a configuration really finds
        // none.
        runTask(SPUtils::instance().remove(StorageUtil::kDisplayConfig));
        if (c.config) runTask(DisplayStorage::save(*c.config));
        EXPECT_EQ(more->showGroup(), c.shown);
    }
    // Each showing of the tab re-evaluates it.
    const int before = more->getMultiIdValue({MoreController::kUpdateUserInfo});
    more->onLifecycleChanged(LifecycleState::onPageStart);
    EXPECT_NE(more->getMultiIdValue({MoreController::kUpdateUserInfo}), before);
}

TEST_F(MoreControllerTest, LanguageEventFollowsTheSheetHoweverItCloses) {
    QStringList order;
    MoreController* more = make(std::nullopt, false);
    more->actions().presentLanguageSheet = [&order](LangType current) -> QCoro::Task<void> {
        order << QString::fromLatin1(current == LangType::en ? "sheet:en" : "sheet:zh");
        co_return;
    };
    QObject context;
    GlobalEventBus::observeEvent<LanguageEvent>(&context,
                                                [&order](const LanguageEvent&) { order << QStringLiteral("event"); });
    // Saved first, because the sheet is handed the current language and the test expects it to be
    // recorded as "sheet:en".
    LocaleUtils::instance().saveLang(LangType::en);
    runTask(more->switchLanguage());
    // The event may arrive after the task has finished, so the loop is given time. The result is
    // not checked here, since the comparison below fails on a missing entry.
    testsupport::spinUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (QStringList{QStringLiteral("sheet:en"), QStringLiteral("event")}));
}

TEST_F(MoreControllerTest, GroupPurchaseAddress) {
    // The host's trailing slash is not doubled, and the token's reserved characters are escaped:
    // "a+b/c=" becomes a%2Bb%2Fc%3D. A bare plus could be read as a space by the receiving server.
    EXPECT_EQ(MoreController::groupBuyUrl(QStringLiteral("https://www.velunar.test/"), QStringLiteral("a+b/c="))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.velunar.test/group-buying?token=a%2Bb%2Fc%3D&navbar=1"));
    runTask(SPUtils::instance().putString(StorageUtil::kToken, QStringLiteral("tok-1")));
    make(std::nullopt, false)->openGroupBuy();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QString::fromUtf8(velunar::settings::kWebsiteHost)
                             + QStringLiteral("/group-buying?token=tok-1&navbar=1"));
}

TEST_F(MoreControllerTest, WebsiteComesFromTheConfigurationOrTheBuiltInAddress) {
    MoreController* more = make(std::nullopt, false);
    more->openWebsite();
    runTask(DisplayStorage::save(Json{{"officialWebsiteRedirectUrl", "https://site.velunar.test/home"}}));
    more->openWebsite();
    // An empty address counts as none, so the third call goes back to the built-in one.
    runTask(DisplayStorage::save(Json{{"officialWebsiteRedirectUrl", ""}}));
    more->openWebsite();
    // The constant passes through QUrl just as the opened address did, so any normalisation
    // affects both sides alike.
    const QString builtIn = QUrl(QString::fromUtf8(velunar::settings::kWebsiteHost)).toString(QUrl::FullyEncoded);
    EXPECT_EQ(opened, (QStringList{builtIn, QStringLiteral("https://site.velunar.test/home"), builtIn}));
}

// Marks its output with a T so the test can see that the formatter was used: 1024 gives T1024. A
// missing number and the number 0 both give T0.
QString fakeTraffic(const std::optional<JsonNumber>& v) {
    return v ? QStringLiteral("T") + v->toString() : QStringLiteral("T0");
}

TEST_F(MoreControllerTest, ChatAddressForAUserWithoutEmailAndPhone) {
    const UserInfo user = UserInfo::fromJson(Json{{"id", 7},
                                                  {"uuid", "9f1c-uuid"},
                                                  {"username", "demo user"},
                                                  {"email", ""},
                                                  {"phonenumber", nullptr},
                                                  {"d", 1024},
                                                  {"u", 0}});
    const QUrl url = MoreController::chatUrl(QStringLiteral("https://chat.velunar.test/"), QStringLiteral("w-1"), user,
                                             QStringLiteral("2.7.3"), &fakeTraffic);
    EXPECT_EQ(
        url.toString(QUrl::FullyEncoded),
        QStringLiteral("https://chat.velunar.test/chat/embed/?website_id=w-1&token_id=9f1c-uuid&session_merge=true"
                       "&user_nickname=demo%20user&user_id=7&app_version=2.7.3&download_traffic=T1024"
                       "&upload_traffic=T0"));
}

TEST_F(MoreControllerTest, ChatAddressKeepsItsOrderAndLeavesOutEmptyValues) {
    // The record has no traffic counters and the formatter passed below is empty, so the expected
    // address ends at app_version.
    const UserInfo full = UserInfo::fromJson(
        Json{{"id", 7}, {"uuid", "u"}, {"username", "n"}, {"email", "a+b@velunar.test"}, {"phonenumber", "+86 100"}});
    EXPECT_EQ(
        MoreController::chatUrl(QStringLiteral("https://c.test"), QStringLiteral("w"), full, QStringLiteral("1"), {})
            .toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://c.test/chat/embed/?website_id=w&token_id=u&session_merge=true"
            "&user_email=a%2Bb%40velunar.test&user_nickname=n&user_phone=%2B86%20100&user_id=7&app_version=1"));
    // The website identifier goes out even when empty; nothing else does.
    EXPECT_EQ(MoreController::chatUrl(QStringLiteral("https://c.test"), QString(), UserInfo{}, QString(), {})
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://c.test/chat/embed/?website_id="));
}

TEST_F(MoreControllerTest, OnlineSupportNeedsAStoredUserRecord) {
    MoreController* more = make(std::nullopt, false);
    more->actions().chatWebsiteId = QStringLiteral("w-9");
    more->openCrispChat();
    EXPECT_TRUE(opened.isEmpty());
    runTask(UserInfoStorage::save(Json{{"id", 3}, {"username", "demo"}}));
    more->openCrispChat();
    ASSERT_EQ(opened.size(), 1);
    const QString version = PackageUtils::version();
    // Without a uuid both token_id and session_merge are left out. An empty version drops its
    // whole parameter, so the expectation adds the name and the value together or not at all.
    EXPECT_EQ(opened[0], QString::fromUtf8(velunar::settings::kChatHost)
                             + QStringLiteral("/chat/embed/?website_id=w-9&user_nickname=demo&user_id=3")
                             + (version.isEmpty() ? QString() : QStringLiteral("&app_version=") + version));
}

}  // namespace
