// The message list and detail rules against the devserver: the unread mark (only 2 is read),
// an odd reply keeping the list, the fetch on every page start and language change, and the
// detail marking its announcement read without waiting.
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/pages/message/message_controller.h"
#include "app_assets/app_assets.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_device.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/event_bus.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = DevServerProcess::Json;

// The status is compared as a number: 2 and 2.0 both mean read, while the text "2" does not. A
// missing or unusable status leaves the message unread, so a doubtful one shows its dot rather
// than hiding it.
TEST(MessageModel, OnlyReadStatusTwoIsRead) {
    const struct {
        const char* json;
        bool unread;
    } cases[] = {
        {R"({"readStatus": 2})", false}, {R"({"readStatus": 2.0})", false}, {R"({"readStatus": 1})", true},
        {R"({"readStatus": 0})", true},  {R"({"readStatus": "2"})", true},  {R"({})", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Message::fromJson(Json::parse(c.json)).unread(), c.unread) << c.json;
    }
}

// The id is a number in the JSON but text in the route, and neither side accepts the other's form.
TEST(MessageModel, ReadsAndWritesTheSameKeysAndTheRouteTakesTheIdAsText) {
    const Json in = Json::parse(
        R"({"id": 7, "title": "T", "subtitle": "S", "newContent": "<p>x</p>", "logTime": 1700000000000, "readStatus": 1})");
    const Message m = Message::fromJson(in);
    // Compares whole objects, so a key that is lost, renamed or added on the way through Message
    // fails here.
    EXPECT_EQ(m.toJson(), in);
    EXPECT_EQ(m.detailArguments().value("messageId"), QVariant(QStringLiteral("7")));
    // A text id is not converted and comes out as null, and a title of the wrong type does not
    // make parsing fail.
    EXPECT_EQ(Message::fromJson(Json::parse(R"({"id": "7", "title": 3})")).toJson()["id"], Json());
    EXPECT_EQ(MessageDetailController::messageIdFrom(QVariantMap{{"messageId", "12"}}), "12");
    // The number 12 yields an empty id, not "12", so route arguments have to carry text, as
    // detailArguments() provides.
    EXPECT_EQ(MessageDetailController::messageIdFrom(QVariantMap{{"messageId", 12}}), "");
}

namespace {

// One devserver serves the whole suite and is owned through s_server. What a test changes on it is
// undone by the reset in SetUp, after which each test is signed in as the demo user.
class MessageControllerTest : public ::testing::Test {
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
        AppDevice::deviceId = QStringLiteral("message-test-device");
        s_server->reset();
        // Comes after the client is pointed at the devserver and after the reset, so the session
        // belongs to the fresh state the test works on.
        const ResResult r = testsupport::runTask(RequestManager::usernameLogin("demo", "demo1234"));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
    }
    // Turns the event loop for up to 500 rounds of 10 ms, about five seconds, until loads()
    // reaches n. The counter is cumulative and includes failed fetches. A failed ASSERT here
    // leaves just this helper, so the calling test goes on.
    template <class C>
    static void waitLoads(const C& c, int n) {
        for (int i = 0; i < 500 && c.loads() < n; ++i) testsupport::spin(10ms);
        ASSERT_GE(c.loads(), n);
    }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
};

}  // namespace

TEST_F(MessageControllerTest, PageStartFetchesAgainSoAMessageReadMeanwhileLosesItsDot) {
    MessageController list;
    list.onLifecycleChanged(LifecycleState::onPageInit);
    // No value means nothing was fetched yet, which is different from an empty list. It also shows
    // that onPageInit alone brings no messages.
    EXPECT_FALSE(list.messages().has_value()) << "absent until the first fetch";
    list.onLifecycleChanged(LifecycleState::onPageStart);
    waitLoads(list, 1);
    ASSERT_TRUE(list.messages().has_value());
    ASSERT_FALSE(list.messages()->empty());
    const Message first = list.messages()->front();
    ASSERT_TRUE(first.unread());

    // Opening it: the read mark is sent, the detail arrives.
    s_server->clearRequests();
    // The id takes the same way as on a real route: number to text in detailArguments(), then back
    // out through messageIdFrom().
    MessageDetailController detail(MessageDetailController::messageIdFrom(first.detailArguments()));
    detail.onLifecycleChanged(LifecycleState::onPageInit);
    waitLoads(detail, 1);
    ASSERT_TRUE(detail.message().has_value());
    EXPECT_EQ(detail.message()->title, first.title);
    const auto marks = s_server->requests("/v4/api/system/system_announcement_read");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]["params"]["announcement_id"], first.idText().toStdString());

    // Back on the list: fetched again, the dot is gone.
    list.onLifecycleChanged(LifecycleState::onPageStart);
    // Has to wait for 2, since the first fetch already satisfies 1 and the old list would be read.
    waitLoads(list, 2);
    EXPECT_FALSE(list.messages()->front().unread());
    // Two page starts with two rebuilds each make 4, so onPageInit adds none.
    EXPECT_EQ(list.getMultiIdValue({MessageController::kUpdateList}), 4) << "rebuilt before and after each fetch";
}

TEST_F(MessageControllerTest, AFailedOrOddReplyKeepsTheListAndALanguageChangeFetchesAgain) {
    MessageController list;
    list.onLifecycleChanged(LifecycleState::onPageInit);
    list.onLifecycleChanged(LifecycleState::onPageStart);
    waitLoads(list, 1);
    // A copy, so that it can still be compared after a later fetch has replaced the controller's
    // list.
    const auto before = *list.messages();

    s_server->setFault({{"path", "/v4/api/system/system_announcement"}, {"status", 503}, {"times", 1}});
    testsupport::runTask(list.fetchMessage());
    EXPECT_EQ(*list.messages(), before);

    // Gives the next fetch something new to show: without it, an unchanged list could not be told
    // from one that was never fetched again.
    s_server->control("POST", "announcement", {{"title", "Added"}, {"content", "<p>x</p>"}});
    GlobalEventBus::dispatchEvent(LanguageEvent{});
    // The page start was load 1 and the failed fetch load 2, so the language change has to bring
    // the third.
    waitLoads(list, 3);
    ASSERT_EQ(list.messages()->size(), before.size() + 1);
    EXPECT_EQ(list.messages()->front().title, QStringLiteral("Added"));
}

// The devserver has no announcement with this id. The load still counts as finished, so the wait
// ends, but the message stays absent and the view is never told to rebuild.
TEST_F(MessageControllerTest, AFailedDetailStaysBlank) {
    MessageDetailController detail(QStringLiteral("999"));
    detail.onLifecycleChanged(LifecycleState::onPageInit);
    waitLoads(detail, 1);
    EXPECT_FALSE(detail.message().has_value());
    EXPECT_EQ(detail.getMultiIdValue({MessageDetailController::kUpdateMessageDetail}), 0);
}
