// The message screens offscreen against the devserver: unread dots (only 2 hides one), the
// body as inert rich text (a tapped link goes to the browser and the view stays; no image or
// script is fetched), keyboard reach, and the screenshots in both languages.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/pages/message/message_pages.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/url_util.h"
#include "engine/services.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::runTask;
using testsupport::spinUntil;

namespace {

// Receives the links that the message body passes on to the browser, so that a test can read them
// and nothing opens. The fixture holds it as a member, so it lives through the whole test.
class RecordingLauncher final : public tressel::UrlLauncher {
public:
    bool openUrl(const QUrl& url) override {
        urls << url;
        return true;
    }
    QList<QUrl> urls;
};

// Creates the directory with its parents when needed and accepts one that exists, so it can be
// called for each picture. VELUNAR_BUILD_DIR has to be set, or the path would begin at the file
// system root.
QString screenshotDir() {
    const QString dir = qEnvironmentVariable("VELUNAR_BUILD_DIR") + QStringLiteral("/screenshots/screens");
    QDir().mkpath(dir);
    return dir;
}

// Shares one devserver among the tests and resets it before each of them. Language and launcher
// are global settings, so SetUp puts both into a known state whatever the previous test left.
class MessagePagesTest : public ::testing::Test {
protected:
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
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("message-ui-device");
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
        UrlUtil::setLauncher(&m_launcher);
        s_server->reset();
        const ResResult r = runTask(RequestManager::usernameLogin("demo", "demo1234"));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
    }
    void TearDown() override {
        // m_launcher dies with the fixture, so its address must not stay installed. The flush and
        // the short spin then run what is still queued, which keeps it out of the next test.
        UrlUtil::setLauncher(nullptr);
        FrameScheduler::instance().flush();
        testsupport::spin(20ms);
    }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    RecordingLauncher m_launcher;
};

}  // namespace

TEST_F(MessagePagesTest, TheListShowsADotForEveryMessageNotReadAndReachesEachRowByKeyboard) {
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        MessageController controller;
        controller.onLifecycleChanged(LifecycleState::onPageInit);
        // Declared after the controller it points to, so it is destroyed before it. Each language
        // gets a fresh pair.
        MessageListView view(&controller, true);
        view.resize(720, 560);
        view.show();
        controller.onLifecycleChanged(LifecycleState::onPageStart);
        // Waits for the rows as well as the load, because the fetch can be counted before the view
        // has built them. The flush and the pause after it let layout finish before the rows are
        // read and the picture is taken.
        ASSERT_TRUE(spinUntil([&] { return controller.loads() >= 1 && !view.rows().isEmpty(); }));
        FrameScheduler::instance().flush();
        testsupport::spin(50ms);
        const auto rows = view.rows();
        ASSERT_EQ(rows.size(), int(controller.messages()->size()));
        for (int i = 0; i < rows.size(); ++i) {
            // Row i is compared with message i, which the equal sizes asserted above make
            // possible.
            EXPECT_EQ(rows[i]->unreadDot(), controller.messages()->at(i).unread());
            // StrongFocus takes the focus by Tab as well as by click, which is what makes the row
            // reachable by keyboard.
            EXPECT_EQ(rows[i]->focusPolicy(), Qt::StrongFocus);
            EXPECT_FALSE(rows[i]->accessibleName().isEmpty());
        }
        // The first message is unread in the reset data. Without this line the loop would also
        // pass on a list that has no dots at all.
        EXPECT_TRUE(rows[0]->unreadDot());
        view.grab().save(screenshotDir() + "/message_" + LangTypes::locale(lang).name() + ".png");
    }
}

TEST_F(MessagePagesTest, TheBodyIsInertLinksGoToTheBrowserAndNothingIsFetched) {
    for (LangType lang : LangTypes::all) {
        AppLocale::setupLocale(LangTypes::locale(lang));
        // The read mark is counted per language, so the requests of the previous round must go.
        // The mark is expected once in each round, even though the first round has already marked
        // the announcement as read.
        s_server->clearRequests();
        // Announcement 2 carries a link and a remote image.
        MessageDetailController controller(QStringLiteral("2"));
        MessageDetailView view(&controller);
        view.resize(720, 560);
        view.show();
        controller.onLifecycleChanged(LifecycleState::onPageInit);
        ASSERT_TRUE(spinUntil([&] { return controller.loads() >= 1; }));
        FrameScheduler::instance().flush();
        testsupport::spin(50ms);
        ASSERT_TRUE(controller.message().has_value());
        EXPECT_EQ(view.titleLabel()->accessibleName(), controller.message()->title.value());
        EXPECT_TRUE(view.body()->toPlainText().contains("Singapore"));
        EXPECT_EQ(s_server->requests("/v4/api/system/system_announcement_read").size(), 1u);
        // Shows that the image really got as far as being asked for. Without that, finding no
        // request for it below would prove nothing.
        EXPECT_GE(view.body()->resourceRequests(), 1) << "the image was asked for and refused";
        for (const auto& r : s_server->requests()) {
            // rfind with position 0 matches at the start of the path only, so npos means that the
            // path does not begin with "/static/".
            EXPECT_EQ(r["path"].get<std::string>().rfind("/static/", 0), std::string::npos) << r.dump();
        }
        view.grab().save(screenshotDir() + "/messageDetail_" + LangTypes::locale(lang).name() + ".png");

        const QUrl before = view.body()->source();
        m_launcher.urls.clear();
        // Emits the signal a tapped link would cause, which avoids having to find the link's
        // position in the laid-out text.
        Q_EMIT view.body()->anchorClicked(QUrl("https://velunar.test/blog/singapore"));
        ASSERT_EQ(m_launcher.urls.size(), 1);
        EXPECT_EQ(m_launcher.urls[0].host(), "velunar.test");
        // A text browser that followed the link itself would have changed its source, so an equal
        // source means it did not navigate.
        EXPECT_EQ(view.body()->source(), before);
        EXPECT_TRUE(view.body()->toPlainText().contains("Singapore")) << "the view stays";
    }
}

TEST_F(MessagePagesTest, AScriptInTheBodyIsNeitherRunNorFetched) {
    // Both addresses point at the local machine, so even a wrongly started fetch would not leave
    // it.
    const Json added = s_server->control(
        "POST", "announcement",
        {{"title", "Script"},
         {"content", "<p>Before</p><script src=\"http://127.0.0.1:1/x.js\">document.write('RAN')</script>"
                     "<img src=\"http://127.0.0.1:1/pixel.png\"><p>After</p>"}});
    ASSERT_TRUE(added.contains("id"));
    MessageDetailController controller(QString::number(added["id"].get<long long>()));
    MessageDetailView view(&controller);
    controller.onLifecycleChanged(LifecycleState::onPageInit);
    ASSERT_TRUE(spinUntil([&] { return controller.loads() >= 1; }));
    const QString text = view.body()->toPlainText();
    EXPECT_TRUE(text.contains("Before") && text.contains("After"));
    // "RAN" would appear if the script had run, and equally if its source were shown as text, so
    // one check covers both.
    EXPECT_FALSE(text.contains("RAN"));
}

// Titles come from the service and are shown as text: markup in one is neither read nor able to
// blow up a row or load a file.
TEST_F(MessagePagesTest, ATitleWithTagsShowsTheTags) {
    // Read as markup, this would ask for an image of 20000 by 20000. The size limits below, 2000,
    // 200 and 5000, are far under that, so a rendered title cannot slip through.
    const QString title = QStringLiteral("<img width=20000 height=20000 src=\"/etc/hostname\"><b>x</b>");
    const Json added = s_server->control("POST", "announcement", {{"title", title.toStdString()}, {"content", "<p>Hi</p>"}});
    ASSERT_TRUE(added.contains("id"));
    // Looks at the labels under root whose text holds a "<". text() returns the markup whether or
    // not it is rendered, so the format has to be checked too: QLabel's default, AutoText, would
    // treat such a title as rich text.
    const auto expectPlain = [](QWidget* root) {
        int shown = 0;
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (!l->text().contains(QLatin1Char('<'))) continue;
            ++shown;
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
            EXPECT_LT(l->sizeHint().width(), 2000) << l->text().toStdString();
            EXPECT_LT(l->sizeHint().height(), 200) << l->text().toStdString();
        }
        // Guards the loop against passing because it found no such label.
        EXPECT_GE(shown, 1) << "the title is on the screen as it was sent";
        EXPECT_LT(root->sizeHint().height(), 5000);
    };

    MessageController list;
    list.onLifecycleChanged(LifecycleState::onPageInit);
    MessageListView listView(&list, true);
    listView.resize(720, 560);
    listView.show();
    list.onLifecycleChanged(LifecycleState::onPageStart);
    ASSERT_TRUE(spinUntil([&] { return list.loads() >= 1 && !listView.rows().isEmpty(); }));
    FrameScheduler::instance().flush();
    testsupport::spin(50ms);
    expectPlain(&listView);

    // The same title is checked a second time in the detail view, which builds its own labels.
    MessageDetailController detail(QString::number(added["id"].get<long long>()));
    MessageDetailView detailView(&detail);
    detailView.resize(720, 560);
    detailView.show();
    detail.onLifecycleChanged(LifecycleState::onPageInit);
    ASSERT_TRUE(spinUntil([&] { return detail.loads() >= 1; }));
    FrameScheduler::instance().flush();
    testsupport::spin(50ms);
    EXPECT_EQ(detailView.titleLabel()->accessibleName(), title);
    EXPECT_EQ(detailView.titleLabel()->textFormat(), Qt::PlainText);
    expectPlain(&detailView);
}
