/*
 * Runs one session through the real classes against the devserver. Discovery finds and stores the
 * base URL, sign-in and the user record follow, and the node list goes from the reply through
 * Node::listFromJson into a SQLite store. Each step needs the one before it.
 */
#include "backend_fixture.h"

#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "tressel_utils/base_controller.h"

using testsupport::runTask;
using testsupport::spinUntil;

namespace {

class HomeLikeController final : public BaseController, public UserInfoMixin<HomeLikeController> {};

}  // namespace

// The start of a session as the app runs it: discovery, sign-in, the user record, the
// node list into the store, a favorite that survives the next refresh.
TEST_F(BackendTest, DiscoverySignInUserRecordAndNodesThroughTheRealPipeline) {
    FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("cache/json")));
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{origin(), origin()});
    // Cleared so that a base URL left by the fixture cannot pass for the one discovery finds.
    HttpUtils::instance().setBaseUrl(QString());

    runTask(DomainUtils::checkDomain());
    ASSERT_EQ(StorageUtil::baseUrl(), origin());
    // The configuration may be saved after checkDomain has returned, so it is polled for.
    EXPECT_TRUE(spinUntil([] { return ConfigStorage::load().has_value(); }));

    ASSERT_TRUE(runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("demo1234"))).isSuccess());
    ASSERT_TRUE(StorageUtil::isLogin());

    HomeLikeController home;
    runTask(home.fetchUserInfo(true));
    EXPECT_FALSE(UserInfoStorage::isExpired());
    EXPECT_TRUE(home.vipAvailable());
    EXPECT_FALSE(UserInfoStorage::loginUuid().isEmpty());

    AppStorage store;
    runTask(store.open(m_dir.filePath(QStringLiteral("DB/velunar.db"))));
    const ResResult nodes = runTask(RequestManager::fetchNodeList());
    ASSERT_TRUE(nodes.isSuccess());
    auto parsed = Node::listFromJson(nodes.payload());
    ASSERT_TRUE(parsed);
    runTask(store.saveNodes(*parsed));
    auto stored = runTask(store.getAllNodes());
    ASSERT_EQ(stored.size(), parsed->size());

    // Copied from the store and not from the parsed list, because updateNode needs the row id.
    Node favorite = stored.front();
    favorite.favoriteDate = 1'700'000'000;
    runTask(store.updateNode(favorite));
    // Replaces all rows with a second fetch; the mark must follow the nodeid.
    runTask(store.saveNodes(*Node::listFromJson(runTask(RequestManager::fetchNodeList()).payload())));
    const auto favorites = runTask(store.getFavorites());
    ASSERT_EQ(favorites.size(), 1u);
    EXPECT_EQ(favorites.front().nodeid, favorite.nodeid);

    // Both overrides outlive the test object, so they are removed by hand.
    DomainUtils::setOriginsForTesting(std::nullopt);
    FileManager::setCacheDirForTesting(std::nullopt);
}
