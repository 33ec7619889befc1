// The More tab in the page shell, offscreen: the mode sheet against a scripted host, the
// language sheet re-texting every window, the group-purchase entry following the devserver's
// display configuration, keyboard use, the route-only pages, and the screenshots of each
// screen and sheet in both languages.
#include "app/app_utils/connection/connection_service.h"
#include "app/root/app_services.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/platform/login_item.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/app_utils/traffic_format.h"
#include "app/pages/index/index_page.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/index/navigation_rail.h"
#include "app/pages/more/more_page.h"
#include "app/pages/more/more_view.h"
#include "app/pages/more/prevent_loss_page.h"
#include "app/pages/more/web_view_page.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_providers.h"
#include "app/widgets/bottom_sheet.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "app_assets/preferences_access.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "engine/method_channel.h"
#include "host/channel/desktop_channel.h"
#include "engine/services.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <atomic>

#include <gtest/gtest.h>

using testsupport::runTask;
using testsupport::spin;
using testsupport::spinUntil;

namespace {

// The browser: records what it is asked to open.
class RecordingLauncher final : public tressel::UrlLauncher {
public:
    bool openUrl(const QUrl& url) override {
        // Recorded before the answer is given, so a refused address still counts as a call.
        urls << url;
        return answer;
    }
    QList<QUrl> urls;
    bool answer = true;
};

QString screenshotDir() {
    // VELUNAR_BUILD_DIR has to be set: an unset variable reads as an empty string, and the path
    // would then begin at the filesystem root.
    const QString dir = qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/screenshots/screens");
    QDir().mkpath(dir);
    return dir;
}

// Builds the real index page with the More tab selected and puts recorders or scripted answers at
// its edges: a launcher for the browser, a method channel for the host and a local devserver for
// the network. Tests act through mouse and keyboard events, let the event loop run, and then look
// at widgets, preferences and recorded calls. Because the page relies on process-wide registries
// and singletons, SetUp and TearDown both put those back to a known state.
class MoreTab : public ::testing::Test {
protected:
    // The server process is started once for the whole suite; SetUp resets its state for each test
    // instead of restarting it. The asset roots are process-wide too and need setting just once.
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        // A test can change the server's display configuration, as the group-purchase one does,
        // and that must not carry over into the next.
        s_server->reset();
        ASSERT_TRUE(m_dir.isValid());
        SPUtils::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
        runTask(SPUtils::instance().initSP());
        // Language choices live in the preferences, as the app wires them at start-up.
        PreferencesAccess::set(
            [](const QString& key) -> std::optional<QString> {
                // Checked separately so that a key that was never written reads as absent and not
                // as an empty string.
                if (!SPUtils::instance().containsKey(key)) return std::nullopt;
                return SPUtils::instance().getString(key);
            },
            [](const QString& key, const QString& value) { SPUtils::instance().putString(key, value); });
        HttpUtils::instance().setBaseUrl(QString::fromStdString(s_server->origin()));
        StorageUtil::setSimplifiedChineseHook([] { return LocaleUtils::instance().isChinese(); });
        // Has to come after the preference accessors are installed, because the choice is written
        // through them. It also undoes a switch to Chinese made by an earlier test.
        ContextAssetExtension::saveLang(nullptr, LangType::en);
        UrlUtil::setLauncher(&m_launcher);

        // The host's end of the VPN channel answers the status query from `running`.
        auto pair = tressel::BinaryMessenger::createPair();
        // The two ends are connected to each other: what PlatformService sends on the app end
        // arrives at the handler installed on the host end. The fixture keeps both alive, since
        // the service and the channel are given raw pointers.
        m_hostEnd = std::move(pair.first);
        m_appEnd = std::move(pair.second);
        PlatformService::resetForTesting(m_appEnd.get());
        m_host = std::make_unique<tressel::MethodChannel>(m_hostEnd.get(), PlatformService::kChannelName);
        m_host->setMethodCallHandler([this](const tressel::MethodCall& call, tressel::MethodResult result) {
            if (call.method == "checkVpn") {
                ++m_checks;
                // Reads m_running when the query arrives, so a test can change the answer after
                // SetUp.
                result.success(m_running);
            } else {
                // Other methods get an empty success, so that a caller awaiting a reply is not
                // left hanging.
                result.success();
            }
        });

        // Tabs and routes sit in static registries. They are emptied before this test's own are
        // registered, so nothing built from an earlier test's services remains.
        IndexTabs::resetForTesting();
        RouteProviders::clearForTesting();
        IndexPage::provideRoute();
        // The mode sheet asks the app's one connection service, which asks the host above.
        m_connection = std::make_unique<ConnectionService>();
        AppServices services;
        services.connection = m_connection.get();
        // Registered before the root page is built below, so the page finds the tab. The autostart
        // folder lies in the temporary directory, which keeps the switch away from the real user's
        // sign-in entries.
        MorePage::registerTab(services, QStringLiteral("3c8a1d0e-4b7f-4c2a-9e51-7d0b6f2a9c11"), {},
                              m_dir.filePath(QStringLiteral("autostart")));
        m_window.reset(
            RouteProviders::provided(QStringLiteral("/"))->build(nullptr, RouterState::from(QStringLiteral("/"))));
        ASSERT_NE(m_window, nullptr);
        m_window->resize(800, 600);
        m_window->show();
        // The keyboard tests read QApplication::focusWidget(), which needs an active window;
        // showing the window alone does not guarantee one.
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window.get());
        // Overlays attach to this window, and toasts() searches among its children, so the host
        // must be set before any action can raise a toast.
        DialogUtils::setHostWindow(m_window.get());
        settle();
        BottomNavUtils::jumpTo(IndexTabs::kMore);
        settle();
        m_view = m_window->findChild<MoreView*>();
        ASSERT_NE(m_view, nullptr);
    }

    void TearDown() override {
        while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
        settle();
        // Cleared before the window is destroyed, so DialogUtils keeps no pointer to it.
        DialogUtils::setHostWindow(nullptr);
        // The window goes before the connection service, because the tab was registered with a raw
        // pointer to that service.
        m_window.reset();
        m_connection.reset();
        UrlUtil::setLauncher(nullptr);
        PlatformService::resetForTesting(nullptr);
        IndexTabs::resetForTesting();
        RouteProviders::clearForTesting();
    }

    // Alternates scheduled frames with Qt events for several rounds, since a frame can post events
    // and an event can request another frame. It does not wait for replies from the host or the
    // network; tests use spinUntil for those.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            FrameScheduler::instance().flush();
            QApplication::processEvents();
        }
    }
    QString entryText(MoreView::Entry e) const { return m_view->entry(e)->text(); }
    // Points the live page's start-at-sign-in switch at another folder.
    void useAutostartFolder(const QString& folder) {
        MorePage::bindStartAtLogin(m_view->controller()->actions(), folder);
    }
    QStringList toasts() const {
        QStringList out;
        for (auto* t : m_window->findChildren<ToastOverlay*>()) {
            // Toasts that are hidden but not yet deleted are still children of the window, so only
            // visible ones are counted.
            if (t->isVisible()) out << t->message();
        }
        return out;
    }
    BottomSheet* openSheet(MoreView::Entry e) {
        QTest::mouseClick(m_view->entry(e), Qt::LeftButton);
        // The result is ignored because a timeout shows up as a null return below, and callers
        // assert on that before using the sheet.
        spinUntil([] { return BottomSheetMixin::currentSheet() != nullptr; }, std::chrono::seconds(5));
        settle();
        return BottomSheetMixin::currentSheet();
    }
    // Returns void because ASSERT_TRUE needs it; a failed save is reported, but only this helper
    // is left and the calling test goes on. Settling first puts pending text and layout changes
    // into the picture.
    void save(QWidget* w, const QString& name) {
        settle();
        ASSERT_TRUE(w->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png"))));
    }
    // Fetches the display configuration from the devserver and stores it, as the home does.
    void fetchDisplayConfig() {
        const ResResult r = runTask(RequestManager::displayConfig());
        ASSERT_TRUE(r.isSuccess());
        runTask(DisplayStorage::save(r.payload()));
    }

    // Static because the suite-level functions start and delete it; null outside the suite's run.
    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    RecordingLauncher m_launcher;
    // Members are destroyed in reverse order, so m_host goes before the two messenger ends
    // declared above it. Keep it below them.
    std::unique_ptr<tressel::BinaryMessenger> m_hostEnd;
    std::unique_ptr<tressel::BinaryMessenger> m_appEnd;
    std::unique_ptr<tressel::MethodChannel> m_host;
    std::unique_ptr<ConnectionService> m_connection;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window and found again in each SetUp; invalid once TearDown has reset m_window.
    MoreView* m_view = nullptr;
    bool m_running = false;
    int m_checks = 0;
};

TEST_F(MoreTab, EntriesInOrderNamedByTheirTextAndReachedByTab) {
    // Group Purchase stays hidden while no configuration is stored, and a hidden row is skipped by
    // Tab. The configuration is therefore fetched, and the page start below makes the tab read it.
    fetchDisplayConfig();
    m_view->controller()->onLifecycleChanged(LifecycleState::onPageStart);
    settle();
    const QStringList expected{"Smart Mode (For CN Users)",
                               "Account",
                               "Daily Rewards",
                               "Manage Devices",
                               "Order History",
                               "Group Purchase",
                               "Online Support",
                               "Language Settings",
                               "Website"};
    StorageUtil::setSmartMode(true);
    // Setting the preference alone does not redraw the row; the notification makes the view read
    // the mode again.
    m_view->controller()->notifySingleListener(MoreController::kUpdateMode);
    settle();
    m_view->entry(MoreView::kMode)->setFocus();
    // Relies on the enum values following the visual order from kMode at 0. Focus starts on row 0,
    // and the Tab at the end of round e moves it to row e + 1 for the next check.
    for (int e = 0; e < MoreView::kCount; ++e) {
        SCOPED_TRACE(e);
        MoreEntryRow* row = m_view->entry(MoreView::Entry(e));
        EXPECT_EQ(row->text(), expected[e]);
        EXPECT_EQ(row->accessibleName(), expected[e]);
        EXPECT_EQ(QApplication::focusWidget(), row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(MoreTab, SwitchingModeWhileConnectedShowsTheToastAndKeepsTheMode) {
    StorageUtil::setSmartMode(true);
    m_view->controller()->notifySingleListener(MoreController::kUpdateMode);
    settle();
    // Set before an option is chosen, because the host is asked only after the choice.
    m_running = true;
    BottomSheet* sheet = openSheet(MoreView::kMode);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->options().size(), 2);
    EXPECT_TRUE(sheet->options()[0]->isMarked());
    // The first option is the current smart mode, so the second is a real change that the running
    // connection has to block.
    QTest::mouseClick(sheet->options()[1], Qt::LeftButton);
    // The query travels over the channel and back, so the toast cannot be expected as soon as the
    // click returns.
    ASSERT_TRUE(spinUntil([this] { return !toasts().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Disconnect before switching modes.")});
    EXPECT_EQ(m_checks, 1);
    EXPECT_TRUE(StorageUtil::smartMode());
    settle();
    EXPECT_EQ(entryText(MoreView::kMode), QStringLiteral("Smart Mode (For CN Users)"));
}

TEST_F(MoreTab, SwitchingModeWhileDisconnectedChangesIt) {
    StorageUtil::setSmartMode(true);
    m_view->controller()->notifySingleListener(MoreController::kUpdateMode);
    settle();
    ASSERT_EQ(entryText(MoreView::kMode), QStringLiteral("Smart Mode (For CN Users)"));
    m_running = false;
    BottomSheet* sheet = openSheet(MoreView::kMode);
    ASSERT_NE(sheet, nullptr);
    // Goes through the keyboard on purpose: Tab moves from the first option to the second, and
    // Return activates whichever widget then has focus.
    QTest::keyClick(sheet->options()[0], Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Waits for the row's text, the last visible effect, so the stored mode and the query count
    // are final when they are checked.
    ASSERT_TRUE(spinUntil([this] { return entryText(MoreView::kMode) == QStringLiteral("Global Mode"); },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(StorageUtil::smartMode());
    EXPECT_EQ(m_checks, 1);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(MoreTab, ClosingTheModeSheetQueriesNothing) {
    BottomSheet* sheet = openSheet(MoreView::kMode);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet->options()[0], Qt::Key_Escape);
    // There is no event to wait for when nothing should happen, so a fixed time is allowed in
    // which a stray query or toast would show up.
    spin(std::chrono::milliseconds(300));
    EXPECT_EQ(BottomSheetMixin::currentSheet(), nullptr);
    EXPECT_EQ(m_checks, 0);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(MoreTab, LanguageSheetRetextsEveryWindowThenAnnouncesTheChange) {
    QLabel other;  // another window of the app
    // This label is outside the page's widget tree, so its text can change only through the locale
    // binding and not through a rebuild of the tab.
    AppLocale::bind(&other, [&other] { other.setText(S::current().online_support()); });
    other.show();
    // Starts as true so that the later false must come from the event handler, proving that the
    // sheet had already closed when the event was sent.
    bool sheetOpenAtEvent = true;
    int events = 0;
    QObject context;
    GlobalEventBus::observeEvent<LanguageEvent>(&context, [&](const LanguageEvent&) {
        ++events;
        sheetOpenAtEvent = BottomSheetMixin::currentSheet() != nullptr;
    });

    BottomSheet* sheet = openSheet(MoreView::kLanguage);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Language Settings"));
    ASSERT_EQ(sheet->options().size(), 2);
    EXPECT_EQ(sheet->options()[0]->text(), QStringLiteral("简体中文"));
    EXPECT_TRUE(sheet->options()[1]->isMarked());
    QTest::mouseClick(sheet->options()[0], Qt::LeftButton);
    // Waiting for the event covers the whole chain: option picked, language saved, sheet closed,
    // change announced.
    ASSERT_TRUE(spinUntil([&] { return events == 1; }, std::chrono::seconds(5)));
    EXPECT_FALSE(sheetOpenAtEvent);
    settle();
    // Shows that the choice reached the preferences through the accessors installed in SetUp, and
    // in which spelling it is stored.
    EXPECT_EQ(SPUtils::instance().getString(StorageUtil::kLocale), QStringLiteral("zh_CN"));
    EXPECT_EQ(m_view->title()->text(), QStringLiteral("更多"));
    EXPECT_EQ(entryText(MoreView::kSupport), QStringLiteral("在线客服"));
    EXPECT_EQ(m_window->findChild<NavigationRail*>()->button(IndexTabs::kMore)->text(), QStringLiteral("更多"));
    EXPECT_EQ(other.text(), QStringLiteral("在线客服"));

    // Closing it without a choice changes nothing but still announces.
    sheet = openSheet(MoreView::kLanguage);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->options()[0]->isMarked());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return events == 2; }, std::chrono::seconds(5)));
    // Closing without a choice must leave the language at Chinese, the one picked in the first
    // half.
    EXPECT_EQ(LocaleUtils::instance().langType(), LangType::zhCN);
}

TEST_F(MoreTab, GroupPurchaseFollowsTheDisplayConfiguration) {
    struct Case {
        const char* name;
        DevServerProcess::Json value;
        bool shown;
    };
    // The last row must leave the entry visible, because it is clicked after the loop.
    const Case cases[] = {{"\"0\"", "0", false}, {"empty text", "", true}, {"\"1\"", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->control("POST", "display", {{"jointTransactionEnable", c.value}});
        // Only stores the new configuration; the visible row changes once the tab is shown again.
        fetchDisplayConfig();
        // The tab shows again: it re-reads the stored configuration.
        BottomNavUtils::jumpTo(IndexTabs::kHome);
        settle();
        BottomNavUtils::jumpTo(IndexTabs::kMore);
        settle();
        EXPECT_EQ(m_view->entry(MoreView::kGroupBuy)->isVisible(), c.shown);
    }
    // The page opens with the session token.
    runTask(SPUtils::instance().putString(StorageUtil::kToken, QStringLiteral("tok en")));
    QTest::mouseClick(m_view->entry(MoreView::kGroupBuy), Qt::LeftButton);
    ASSERT_EQ(m_launcher.urls.size(), 1);
    EXPECT_EQ(m_launcher.urls[0].path(), QStringLiteral("/group-buying"));
    // The space in the token must arrive as %20, so the query is compared in its encoded form.
    EXPECT_EQ(m_launcher.urls[0].query(QUrl::FullyEncoded), QStringLiteral("token=tok%20en&navbar=1"));
}

TEST_F(MoreTab, WebsiteOpensTheConfiguredAddressOnTheDevserver) {
    fetchDisplayConfig();
    QTest::mouseClick(m_view->entry(MoreView::kWebsite), Qt::LeftButton);
    ASSERT_EQ(m_launcher.urls.size(), 1);
    // The devserver's configuration names its own origin as the website, so this address shows
    // that the stored value was used and not the built-in one.
    EXPECT_EQ(m_launcher.urls[0], QUrl(QString::fromStdString(s_server->origin()) + QStringLiteral("/")));
}

TEST_F(MoreTab, OnlineSupportOpensTheChatWithTheUsersDetails) {
    QTest::mouseClick(m_view->entry(MoreView::kSupport), Qt::LeftButton);
    EXPECT_TRUE(m_launcher.urls.isEmpty());  // signed out: no user record
    // The record has no email or phone, so the expected query goes straight from session_merge to
    // user_nickname.
    runTask(UserInfoStorage::save(Json{{"id", 5}, {"username", "demo"}, {"uuid", "u-5"}, {"d", 2048}, {"u", 10}}));
    QTest::mouseClick(m_view->entry(MoreView::kSupport), Qt::LeftButton);
    ASSERT_EQ(m_launcher.urls.size(), 1);
    const QUrl url = m_launcher.urls[0];
    EXPECT_EQ(url.path(), QStringLiteral("/chat/embed/"));
    // Only the beginning is compared, because the version and the formatted traffic that follow
    // depend on the build and the formatter.
    EXPECT_TRUE(
        url.query().startsWith(QStringLiteral("website_id=3c8a1d0e-4b7f-4c2a-9e51-7d0b6f2a9c11&token_id=u-5&session_"
                                              "merge=true&user_nickname=demo&user_id=5")))
        << url.query().toStdString();
    // The traffic counters close the query, in the account page's traffic format.
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().last().first, QStringLiteral("upload_traffic"));
    // Compared after decoding, so characters the formatter emits may be escaped in the address
    // without affecting the check.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("download_traffic"), QUrl::FullyDecoded),
              TrafficFormat::fromNumber(JsonNumber::from(Json(2048))));
    // The devserver's chat page greets the user the address names.
    QUrl onServer(QString::fromStdString(s_server->origin()));
    // The opened address points at the chat host, so its path and query are replayed against the
    // local server, and no outside connection is made.
    onServer.setPath(url.path());
    // The query is passed on encoded and parsed strictly, so its escapes are neither corrected nor
    // decoded on the way.
    onServer.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkAccessManager network;
    // The reply is also a child of the manager. Declared after it, the reply is deleted first and
    // removes itself from the manager, so it is not deleted twice.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(onServer)));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(5)));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(reply->readAll().contains("Hi demo"));
}

TEST_F(MoreTab, WebViewHandsTheAddressToTheBrowserOrShowsTheFailure) {
    struct Case {
        const char* name;
        QString url;
        bool browserAnswer;
        bool failed;
        int browserCalls;
    };
    // A failure has two sources. An address without a scheme is turned down before the browser is
    // asked, giving 0 calls; a refusal from the browser comes after 1 call. Both end in the same
    // failed state.
    const Case cases[] = {
        {"web address", QStringLiteral("https://www.velunar.test/help"), true, false, 1},
        {"no scheme", QStringLiteral("www.velunar.test/help"), true, true, 0},
        {"browser refused", QStringLiteral("https://www.velunar.test/help"), false, true, 1},
        {"empty", QString(), true, true, 0},
        // The address is shown as text: markup in it is neither read nor able to size the page.
        {"markup", QStringLiteral("<img width=20000 height=20000 src=\"/etc/hostname\">"), true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_launcher.urls.clear();
        // Set before the page is built, because the page loads by itself once shown.
        m_launcher.answer = c.browserAnswer;
        // Built without a parent, so the test owns the page and destroys it at the end of the row.
        std::unique_ptr<QWidget> page(
            RouteProviders::provided(QStringLiteral("/webView"))
                ->build(nullptr,
                        RouterState::from(QStringLiteral("/webView"), QVariantMap{{"title", "Help"}, {"url", c.url}})));
        ASSERT_NE(page, nullptr);
        auto* web = qobject_cast<WebViewPage*>(page.get());
        ASSERT_NE(web, nullptr);
        page->resize(600, 500);
        page->show();
        ASSERT_TRUE(spinUntil([web] { return web->loadCount() == 1; }, std::chrono::seconds(5)));
        EXPECT_EQ(web->hasFailed(), c.failed);
        EXPECT_EQ(m_launcher.urls.size(), c.browserCalls);
        // Applies to the markup row. As rich text, the 20000-pixel image would blow up the label's
        // size hint; as plain text the address needs only a few lines, well under 2000.
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (!l->text().contains(QLatin1Char('<'))) continue;
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
            EXPECT_LT(l->sizeHint().height(), 2000);
        }
        if (c.failed) {
            m_launcher.answer = true;
            web->reloadButton()->click();
            // Reloading has to make another attempt even for an address that cannot succeed, so
            // the count goes from 1 to 2.
            EXPECT_EQ(web->loadCount(), 2);
        }
    }
    // Not a map: the route cannot build its page.
    EXPECT_EQ(RouteProviders::provided(QStringLiteral("/webView"))
                  ->build(nullptr, RouterState::from(QStringLiteral("/webView"))),
              nullptr);
}

TEST_F(MoreTab, PreventLossSavesTheQrPictureWithoutOverwriting) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const auto first = PreventLossPage::saveQrCode(pictures.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("Velunar.png"));
    // Saving again finds the same picture in place and returns its path, so repeated clicks do not
    // pile up copies.
    EXPECT_EQ(PreventLossPage::saveQrCode(pictures.path()), first);  // already there
    // Someone else's picture of that name stays.
    QFile mine(*first);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("not ours");
    mine.close();
    // The name now belongs to a file with other content, so the next numbered name is used:
    // "Velunar.png" gives "Velunar (2).png".
    const auto second = PreventLossPage::saveQrCode(pictures.path());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("Velunar (2).png"));
    QFile kept(*first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not ours"));
    // An empty folder name gives no path at all, which the caller has to treat as a failed save.
    EXPECT_FALSE(PreventLossPage::saveQrCode(QString()).has_value());

    // The button toasts the outcome.
    AppServices services;
    services.connection = m_connection.get();
    // Registering again gives the route a different picture folder. That folder does not exist
    // yet, so the click below also shows that it is created on demand.
    MorePage::registerTab(services, QStringLiteral("3c8a1d0e-4b7f-4c2a-9e51-7d0b6f2a9c11"),
                          pictures.filePath(QStringLiteral("gallery")));
    std::unique_ptr<QWidget> page(RouteProviders::provided(QStringLiteral("/preventLoss"))
                                      ->build(nullptr, RouterState::from(QStringLiteral("/preventLoss"))));
    auto* loss = qobject_cast<PreventLossPage*>(page.get());
    ASSERT_NE(loss, nullptr);
    // The button's name is expected in Chinese although the test runs in English, while the toast
    // below follows the chosen language.
    EXPECT_EQ(loss->saveButton()->accessibleName(), QStringLiteral("立即保存"));
    EXPECT_EQ(loss->telegramButton()->accessibleName(), QStringLiteral("Telegram"));
    loss->saveButton()->click();
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Saved Successfully")});
    EXPECT_TRUE(QFile::exists(pictures.filePath(QStringLiteral("gallery/Velunar.png"))));
}

TEST_F(MoreTab, AppSettingsTurnAutoConnectAndTheAutostartEntryOnAndOff) {
    QTemporaryDir config;
    const QString folder = config.filePath(QStringLiteral("autostart"));
    // Moves the switch to a folder this test can inspect, and one that does not exist yet, so the
    // initial state must read as off.
    useAutostartFolder(folder);
    const QString entry = folder + QStringLiteral("/velunar.desktop");
    settle();
    MoreSwitchRow* autoConnect = m_view->autoConnectSwitch();
    MoreSwitchRow* startAtLogin = m_view->startAtLoginSwitch();
    EXPECT_EQ(m_view->settingsTitle()->text(), "App Settings");
    EXPECT_EQ(autoConnect->accessibleName(), "Connect automatically at start");
    EXPECT_EQ(startAtLogin->accessibleName(), "Start when I sign in to the computer");
    ASSERT_TRUE(startAtLogin->isVisible());
    // Off by default.
    EXPECT_FALSE(autoConnect->isChecked());
    EXPECT_FALSE(StorageUtil::autoConnect());
    EXPECT_FALSE(startAtLogin->isChecked());

    // The Tab chain goes on from the last entry into the switches, and Space toggles.
    m_view->entry(MoreView::kWebsite)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), autoConnect);
    QTest::keyClick(autoConnect, Qt::Key_Space);
    settle();
    EXPECT_TRUE(StorageUtil::autoConnect());
    EXPECT_TRUE(autoConnect->isChecked());
    // The click leaves the focus on this switch, which the Tab below starts from.
    QTest::mouseClick(autoConnect, Qt::LeftButton);
    settle();
    EXPECT_FALSE(StorageUtil::autoConnect());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), startAtLogin);

    // On writes the entry that starts this program; off removes it.
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    settle();
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(startAtLogin->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The program path has to be quoted by the entry's own rules, so the expectation uses the same
    // helper; a path with spaces would otherwise break the line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + LoginItem::quoteExecArgument(QCoreApplication::applicationFilePath())
                              + QStringLiteral("\n")))
        << text.toStdString();
    file.close();
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    settle();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(startAtLogin->isChecked());

    // An entry removed by hand reads as off; a folder that cannot be made is said, and the
    // switch stays off.
    QFile blocker(config.filePath(QStringLiteral("blocked")));
    // An ordinary file placed where a parent folder is needed makes creating "blocked/autostart"
    // fail whatever the user's permissions are.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useAutostartFolder(config.filePath(QStringLiteral("blocked/autostart")));
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    settle();
    EXPECT_FALSE(startAtLogin->isChecked());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Could not change the start-up setting.")});
}

// Where the program must start elevated, the switch goes through the host: the real host end
// of the desktop channel over a messenger pair, with the system's scheduler stood in by a
// backend that remembers the task (and can refuse). The switch shows what the host says.
TEST_F(MoreTab, StartAtLoginThroughTheHostShowsTheHostsStateAndItsRefusal) {
    // Starts as true, the opposite of the switch's default, so a checked switch can only have come
    // from the host. The values are atomic, so the backend may run on another thread.
    std::atomic<bool> registered{true};
    std::atomic<bool> refuse{false};
    std::atomic<int> changes{0};
    velunar::host::StartAtLoginBackend backend;
    backend.isEnabled = [&] { return registered.load(); };
    backend.setEnabled = [&](bool on, std::string* error) {
        // Counted before the refusal check, so refused attempts are included and the tests can
        // wait for them.
        ++changes;
        if (refuse) {
            *error = "access denied (0x80070005)";
            return false;
        }
        registered = on;
        return true;
    };
    auto pair = tressel::BinaryMessenger::createPair();
    auto host = std::make_unique<velunar::host::DesktopChannel>(pair.first.get(), backend);
    MoreController* c = m_view->controller();
    // From here on the switch no longer touches an autostart folder; reading and changing both go
    // over this end of the pair.
    MorePage::bindStartAtLoginToHost(c->actions(), pair.second.get());
    MoreSwitchRow* startAtLogin = m_view->startAtLoginSwitch();

    // Each time the tab shows, the host is asked.
    c->onLifecycleChanged(LifecycleState::onPageStart);
    ASSERT_TRUE(spinUntil([&] { return startAtLogin->isChecked(); }));
    EXPECT_TRUE(startAtLogin->isVisible());

    // The switch flips at once; the change is done when the host has answered.
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    // Both conditions are needed: the backend has already counted the change while the answer is
    // still on its way back to the controller.
    ASSERT_TRUE(spinUntil([&] { return changes == 1 && !c->isChangingStartAtLogin(); }));
    EXPECT_FALSE(startAtLogin->isChecked());
    settle();
    EXPECT_FALSE(registered);
    EXPECT_FALSE(StorageUtil::startAtLogin());
    EXPECT_TRUE(toasts().isEmpty());

    // The system refuses: said once, and the switch shows the host's state again.
    refuse = true;
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    // Also waits for the toast, which is part of the outcome and may come after the change has
    // ended.
    ASSERT_TRUE(spinUntil([&] { return changes == 2 && !c->isChangingStartAtLogin() && !toasts().isEmpty(); }));
    settle();
    // The switch had flipped to on when clicked, so being off here means it was put back after the
    // refusal.
    EXPECT_FALSE(startAtLogin->isChecked());
    EXPECT_FALSE(registered);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Could not change the start-up setting.")});

    // A host without the channel is a refusal too, never a switch that lies.
    while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
    // The messenger pair stays alive but nothing on the host side answers for the channel any
    // more.
    host.reset();
    QTest::mouseClick(startAtLogin, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !c->isChangingStartAtLogin() && !toasts().isEmpty(); }));
    settle();
    EXPECT_FALSE(startAtLogin->isChecked());
    // Still 2, so the last click ended in a failure without reaching the backend.
    EXPECT_EQ(changes, 2);
}

TEST_F(MoreTab, DiagnosticsGoWhereTheUserSaysWithFeedbackAndWithoutTheToken) {
    QTemporaryDir out;
    // A recognisable token is stored first, so that its absence from the bundle means something.
    StorageUtil::setToken(QStringLiteral("tok-more-canary-0123456789abcdef0123456789"));
    MoreController* c = m_view->controller();
    QString suggested;
    std::optional<QString> answer = out.filePath(QStringLiteral("bundle.tar"));
    c->actions().pickBundlePath = [&](QString name) -> QCoro::Task<std::optional<QString>> {
        suggested = name;
        co_return std::optional<QString>(answer);  // a copy: the task takes what it returns
    };
    int loading = 0, dismissed = 0;
    // Counting the two calls separately shows that the loading overlay is taken down as often as
    // it is put up.
    c->actions().showLoading = [&] { ++loading; };
    c->actions().dismissLoading = [&] { ++dismissed; };
    c->actions().diagnosticsSources = [&] {
        DiagnosticsSources s = DiagnosticsSources::current();
        // Points at a log that does not exist: a missing host log must not stop the bundle from
        // being written.
        s.hostLogPath = out.filePath(QStringLiteral("no-such-log.txt"));
        return s;
    };
    MoreEntryRow* entry = m_view->diagnosticsEntry();
    EXPECT_EQ(entry->accessibleName(), "Save Diagnostics for Support");
    QTest::mouseClick(entry, Qt::LeftButton);
    // Writing may outlast the click, so the flag is awaited before the bundle is opened.
    ASSERT_TRUE(spinUntil([&] { return !c->isSavingDiagnostics(); }));
    settle();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("velunar-diagnostics-")) && suggested.endsWith(QStringLiteral(".tar")));
    EXPECT_EQ(loading, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Diagnostics saved. Send the file to support.")});
    QFile bundle(*answer);
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    const QByteArray bytes = bundle.readAll();
    // A tar archive keeps names and contents uncompressed, so searching the raw bytes finds the
    // settings member and would also find the token in any text member.
    EXPECT_TRUE(bytes.contains("velunar-diagnostics/settings.txt"));
    EXPECT_FALSE(bytes.contains("tok-more-canary"));

    // Cancelled: nothing written, nothing said.
    while (DialogUtils::overlayCount() > 0) DialogUtils::dismiss();
    // An empty answer from the picker means the user cancelled.
    answer.reset();
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !c->isSavingDiagnostics(); }));
    settle();
    // Unchanged from the first run, so the overlay appears only after a path has been picked.
    EXPECT_EQ(loading, 1);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(MoreTab, Screenshots) {
    QTemporaryDir pictures;
    m_launcher.answer = true;
    runTask(UserInfoStorage::save(Json{{"id", 5}, {"username", "demo"}}));
    fetchDisplayConfig();
    m_view->controller()->onLifecycleChanged(LifecycleState::onPageStart);
    for (const LangType lang : {LangType::en, LangType::zhCN}) {
        const QString suffix = lang == LangType::en ? QStringLiteral("_en") : QStringLiteral("_zh_CN");
        ContextAssetExtension::saveLang(m_window.get(), lang);
        // Ties the mode to the language so that the two sets of pictures cover both labels: Global
        // in English, Smart in Chinese.
        StorageUtil::setSmartMode(lang == LangType::zhCN);
        m_view->controller()->notifySingleListener(MoreController::kUpdateMode);
        save(m_window.get(), QStringLiteral("tab5") + suffix);
        {
            // The app settings below the entries: a taller window shows them all.
            QTemporaryDir config;
            // This folder disappears at the end of the block, so the switch is bound back to the
            // fixture's folder before then.
            useAutostartFolder(config.filePath(QStringLiteral("autostart")));
            StorageUtil::setAutoConnect(true);
            m_view->controller()->notifySingleListener(MoreController::kUpdateSettings);
            m_window->resize(800, 860);
            save(m_window.get(), QStringLiteral("more_settings") + suffix);
            m_window->resize(800, 600);
            // Restores the default, so the pictures in the next language start from the same
            // settings.
            StorageUtil::setAutoConnect(false);
            m_view->controller()->notifySingleListener(MoreController::kUpdateSettings);
            useAutostartFolder(m_dir.filePath(QStringLiteral("autostart")));
        }

        BottomSheet* sheet = openSheet(MoreView::kMode);
        ASSERT_NE(sheet, nullptr);
        save(m_window.get(), QStringLiteral("more_mode_sheet") + suffix);
        sheet->dismiss();
        settle();
        sheet = openSheet(MoreView::kLanguage);
        ASSERT_NE(sheet, nullptr);
        save(m_window.get(), QStringLiteral("more_language_sheet") + suffix);
        sheet->dismiss();
        spin(std::chrono::milliseconds(50));
        settle();

        struct Route {
            const char* path;
            const char* file;
            // Passed on as the route's argument; an empty value suits pages that need none,
            // whereas "/webView" builds only from a map.
            QVariant extra;
        };
        // "/webView" appears twice: with a full https address for the normal state, and without a
        // scheme for the failure state.
        const Route routes[] = {
            {"/preventLoss", "preventLoss", {}},
            {"/webView", "webView", QVariantMap{{"title", "Velunar"}, {"url", "https://www.velunar.test/help"}}},
            {"/webView", "webView_failed", QVariantMap{{"title", "Velunar"}, {"url", "www.velunar.test/help"}}},
            {"/zjAd", "zjAd", {}},
        };
        for (const auto& r : routes) {
            std::unique_ptr<QWidget> page(
                RouteProviders::provided(QString::fromLatin1(r.path))
                    ->build(nullptr, RouterState::from(QString::fromLatin1(r.path), r.extra)));
            ASSERT_NE(page, nullptr);
            page->resize(800, 600);
            page->show();
            spin(std::chrono::milliseconds(50));
            save(page.get(), QString::fromLatin1(r.file) + suffix);
        }
    }
    // Leaves the process in English, since the language setting outlives this window.
    ContextAssetExtension::saveLang(m_window.get(), LangType::en);
}

}  // namespace
