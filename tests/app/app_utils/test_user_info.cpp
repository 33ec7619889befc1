/*
 * Checks how the stored user, display and client configuration records are read back, and how a
 * screen controller refreshes them. Most tests save a small JSON record and query the static
 * storage getters, with the clock fixed so that time left can be compared to the exact unit. The
 * fetch tests run a controller against the local server, inject failures, and then look at both
 * the stored record and the controller's update counters. A failed fetch must leave the stored
 * record in place and still notify.
 */
#include "backend_fixture.h"

#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "tressel_utils/base_controller.h"

#include "velunar_build_settings.h"

using testsupport::runTask;
using testsupport::spinUntil;

namespace {

constexpr qint64 kNow = 1'750'000'000'000;  // a fixed "now" in milliseconds
constexpr qint64 kHour = 3'600'000;

// A screen controller that refreshes the user record.
class AccountController final : public BaseController, public UserInfoMixin<AccountController> {
public:
    // Registers the two ids before any fetch, so each has its own update counter that a test can
    // read. The listener counts notifications of any kind.
    AccountController() {
        registerIds({QStringLiteral("updateHeader"), QStringLiteral("updateAnnouncement")});
        addListener(this, [this] { ++notifications; });
    }
    // The counter is looked up by a list of ids; with a single id it is that id's own count, 0
    // before the first update and 1 after it.
    int tagOf(const QString& id) const { return getMultiIdValue({id}); }
    int notifications = 0;
};

}  // namespace

class UserInfoTest : public BackendTest {
protected:
    // Fixes the clock the storage getters use, so "exactly now" and "one millisecond ahead" can be
    // tested without depending on how fast the test runs.
    void SetUp() override {
        BackendTest::SetUp();
        UserInfoStorage::setClockForTesting([] { return kNow; });
    }
    // The clock is static, so the override is taken away again and does not reach later tests.
    void TearDown() override { UserInfoStorage::setClockForTesting({}); }

    // Waits until the save has finished, so the queries that follow already see the new record.
    static void store(const Json& record) { runTask(UserInfoStorage::save(record)); }
};

TEST_F(UserInfoTest, WithoutARecordEveryQueryHasItsDefault) {
    EXPECT_FALSE(UserInfoStorage::loadUserInfo());
    EXPECT_EQ(UserInfoStorage::loginUuid(), QString());
    EXPECT_EQ(UserInfoStorage::userId(), QString());
    // Without a record the remaining time is 0 although the account counts as expired. A record
    // that merely lacks expireTime behaves differently, as the "absent" row of the next test
    // shows.
    EXPECT_EQ(UserInfoStorage::getTimeOutSeconds(), 0);
    EXPECT_TRUE(UserInfoStorage::isExpired());
    EXPECT_EQ(UserInfoStorage::inDaysAndMinutes(), (std::pair<qint64, qint64>{0, 0}));
    EXPECT_EQ(UserInfoStorage::vipTagType(), VipTagType::standard);
    EXPECT_FALSE(UserInfoStorage::isNodeGroup2());
    EXPECT_FALSE(UserInfoStorage::hasNewBenefits());
    EXPECT_EQ(UserInfoStorage::adValue(), 0);
    EXPECT_TRUE(UserInfoStorage::isInfoEmpty());
    EXPECT_FALSE(UserInfoMixin<AccountController>::vipAvailableNow());
}

TEST_F(UserInfoTest, TimeArithmeticAtTheBoundaries) {
    struct Case {
        const char* name;
        Json expireTime;
        bool expired;
        qint64 seconds;
        std::pair<qint64, qint64> daysMinutes;
        bool vip;
    };
    // Units are cut off toward zero. A day and a half ago is -129,600,001 ms, giving -129600
    // seconds, -1 day and -2160 minutes. Minutes are the whole span and not the rest after the
    // days: two days and 30 seconds give 2 and 2880. A missing expireTime counts as 0, so the
    // whole of kNow becomes overdue.
    const Case cases[] = {
        {"one hour ahead", kNow + kHour, false, 3600, {0, 60}, true},
        {"exactly now", kNow, false, 0, {0, 0}, false},
        {"one millisecond ahead", kNow + 1, false, 0, {0, 0}, false},
        {"one second ahead", kNow + 1000, false, 1, {0, 0}, true},
        {"one millisecond ago", kNow - 1, true, 0, {0, 0}, false},
        {"a day and a half ago", kNow - 36 * kHour - 1, true, -129600, {-1, -2160}, false},
        {"two days ahead as a float", static_cast<double>(kNow + 48 * kHour + 30'000), false, 172830, {2, 2880}, true},
        {"absent", nullptr, true, -(kNow / 1000), {-(kNow / 86'400'000), -(kNow / 60'000)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json record = {{"username", "demo"}};
        // A null in the table means that the key is left out of the record, not that null is
        // stored.
        if (!c.expireTime.is_null()) {
            record["expireTime"] = c.expireTime;
        }
        store(record);
        EXPECT_EQ(UserInfoStorage::isExpired(), c.expired);
        EXPECT_EQ(UserInfoStorage::getTimeOutSeconds(), c.seconds);
        EXPECT_EQ(UserInfoStorage::inDaysAndMinutes(), c.daysMinutes);
        // Needs at least one whole second left. One millisecond ahead is not yet expired, but it
        // rounds to 0 seconds and so does not count as available.
        EXPECT_EQ(UserInfoMixin<AccountController>::vipAvailableNow(), c.vip);
    }
}

TEST_F(UserInfoTest, TagsBenefitsAndIdentifiers) {
    // Mixed value types are intended: the numeric id 12 is read as the text "12", and 3.7 is cut
    // to 3. The info still counts as empty despite id and uuid, while the next record, which has
    // an email, does not.
    store({{"nodeGroup", "2"}, {"id", 12}, {"uuid", "u-1"}, {"adEligibility", 3.7}});
    EXPECT_EQ(UserInfoStorage::vipTagType(), VipTagType::lite);
    EXPECT_TRUE(UserInfoStorage::isNodeGroup2());
    EXPECT_EQ(UserInfoStorage::userId(), QStringLiteral("12"));
    EXPECT_EQ(UserInfoStorage::loginUuid(), QStringLiteral("u-1"));
    EXPECT_EQ(UserInfoStorage::adValue(), 3);
    EXPECT_TRUE(UserInfoStorage::isInfoEmpty());

    store({{"nodeGroup", "100"}, {"email", "a@b.c"}});
    EXPECT_EQ(UserInfoStorage::vipTagType(), VipTagType::trial);
    EXPECT_FALSE(UserInfoStorage::isInfoEmpty());
    store({{"nodeGroup", "3"}});
    EXPECT_EQ(UserInfoStorage::vipTagType(), VipTagType::standard);
    store({{"nodeGroup", 2}});  // a number is not the text "2"
    EXPECT_FALSE(UserInfoStorage::isNodeGroup2());

    // The limit is strict: one millisecond ahead still counts, exactly now does not. A yearly paid
    // user gets no new benefits even with an hour left.
    store({{"benefitsExpireTime", kNow + 1}});
    EXPECT_TRUE(UserInfoStorage::hasNewBenefits());
    store({{"benefitsExpireTime", kNow + kHour}, {"yearlyPaidUser", 1}});
    EXPECT_FALSE(UserInfoStorage::hasNewBenefits());
    store({{"benefitsExpireTime", kNow}});
    EXPECT_FALSE(UserInfoStorage::hasNewBenefits());
}

TEST_F(UserInfoTest, UnreadableStoredTextCountsAsNoRecord) {
    // The first text is not JSON; the other three are valid JSON but not objects. They are written
    // with putString because save() takes a record and not raw text.
    for (const char* text : {"not json", "[1,2]", "\"text\"", "null"}) {
        runTask(SPUtils::instance().putString(StorageUtil::kUserInfo, QString::fromLatin1(text)));
        EXPECT_FALSE(UserInfoStorage::loadUserInfo()) << text;
        EXPECT_TRUE(UserInfoStorage::isExpired());
    }
}

TEST_F(UserInfoTest, FetchStoresTheRecordAndNotifiesTheHeader) {
    // The fetch needs a session, so the test signs in first and the token from that login goes
    // with the request.
    ASSERT_TRUE(runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("demo1234"))).isSuccess());
    AccountController controller;
    runTask(controller.fetchUserInfo(true));
    const auto info = UserInfoStorage::loadUserInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->username, QStringLiteral("demo"));
    EXPECT_FALSE(UserInfoStorage::loginUuid().isEmpty());
    EXPECT_EQ(controller.tagOf(QStringLiteral("updateHeader")), 1);
}

TEST_F(UserInfoTest, AFailedFetchKeepsTheStoredRecordAndStillNotifies) {
    store({{"username", "kept"}});
    // Without "times" the fault stays active for both fetches below. The first asks for a
    // notification and moves the counter to 1, the second does not and leaves it there.
    s_server->setFault({{"path", "/v4/api/system/system_user_info"}, {"status", 404}});
    AccountController controller;
    runTask(controller.fetchUserInfo(true));
    EXPECT_EQ(UserInfoStorage::loadUserInfo()->username, QStringLiteral("kept"));
    EXPECT_EQ(controller.tagOf(QStringLiteral("updateHeader")), 1);
    runTask(controller.fetchUserInfo(false));
    EXPECT_EQ(controller.tagOf(QStringLiteral("updateHeader")), 1);
}

TEST_F(UserInfoTest, ADisabledAccountIsSignedOut) {
    ASSERT_TRUE(runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("demo1234"))).isSuccess());
    // The login happens while the account is still enabled, so it is the later fetch that finds
    // enable at 0 and clears both token and record.
    s_server->patchUser("demo", {{"enable", 0}});
    AccountController controller;
    runTask(controller.fetchUserInfo(false));
    EXPECT_EQ(StorageUtil::token(), QString());
    EXPECT_FALSE(UserInfoStorage::loadUserInfo());
    // The server is shared between tests, so the account is enabled again for those that sign in
    // as demo.
    s_server->patchUser("demo", {{"enable", 1}});
}

TEST_F(UserInfoTest, ControllerGoneMidCallIsSafe) {
    auto controller = std::make_unique<AccountController>();
    // The delay keeps the reply away until the controller has been destroyed, and the 404 sends
    // the call down the failure path, which would normally notify that controller.
    s_server->setFault({{"path", "/v4/api/system/system_user_info"}, {"delayMs", 200}, {"status", 404}});
    auto pending = controller->fetchUserInfo(true);
    controller.reset();
    // Runs the call to its end without its controller. There is no value to compare: the test
    // passes if the task finishes without a crash.
    runTask(std::move(pending));
}

TEST_F(UserInfoTest, DisplayConfigFetchStoresAndNotifies) {
    AccountController controller;
    runTask(controller.fetchDisplayConfig());
    EXPECT_EQ(controller.tagOf(QStringLiteral("updateAnnouncement")), 1);
    // The notification may come before the record has been written, so the test waits for the
    // record and does not read it straight away.
    EXPECT_TRUE(spinUntil([] { return DisplayStorage::loadDisplayConfig().has_value(); }));
    EXPECT_TRUE(DisplayStorage::alipayEnable());
    EXPECT_FALSE(DisplayStorage::unionpayEnable());

    s_server->setFault({{"path", "/v4/api/system/system_display_config"}, {"status", 404}});
    runTask(controller.fetchDisplayConfig());
    EXPECT_EQ(controller.tagOf(QStringLiteral("updateAnnouncement")), 2);
    EXPECT_TRUE(DisplayStorage::alipayEnable());  // the stored record stays
}

TEST_F(UserInfoTest, DisplayAndClientConfigurationGetters) {
    // With nothing stored, both hosts come from the build settings. Once a record exists, a
    // missing website reads as empty instead, as the loop below checks.
    EXPECT_EQ(DisplayStorage::regHost(), QString::fromUtf8(velunar::settings::kRegistrationHost));
    EXPECT_EQ(DisplayStorage::officialWebsite(), QString::fromUtf8(velunar::settings::kWebsiteHost));
    EXPECT_FALSE(DisplayStorage::alipayEnable());
    struct Case {
        const char* domain;
        const char* host;
    };
    for (const Case c :
         {Case{"https://reg.example.com", "reg.example.com"}, Case{"reg.example.com", "reg.example.com"}, Case{"", ""},
          Case{"http://a.example/https://b", "a.example/b"}, Case{"HTTPS://Upper.example", "HTTPS://Upper.example"}}) {
        runTask(DisplayStorage::save({{"channelRegDomain", c.domain}, {"alipayEnable", 1.0}}));
        EXPECT_EQ(DisplayStorage::regHost(), QString::fromUtf8(c.host)) << c.domain;
        EXPECT_TRUE(DisplayStorage::alipayEnable());
        EXPECT_EQ(DisplayStorage::officialWebsite(), QString());
    }

    EXPECT_EQ(ConfigStorage::lastVersion(), QString());
    EXPECT_EQ(ConfigStorage::currencyRate(), QStringLiteral("7.0"));
    runTask(ConfigStorage::save({{"windowsLatestLink", "https://dl.example/v"}, {"currencyRate", "7.25"}}));
    // The saved record has a link but no version, so the version stays empty while the link and
    // the rate come from the record.
    EXPECT_EQ(ConfigStorage::lastVersion(), QString());
    EXPECT_EQ(ConfigStorage::lastLink(), QStringLiteral("https://dl.example/v"));
    EXPECT_EQ(ConfigStorage::currencyRate(), QStringLiteral("7.25"));
    // The delivery domain is missing from the record and falls back to the build setting, even
    // though a record is stored.
    EXPECT_EQ(ConfigStorage::deliveryDomain(), QString::fromUtf8(velunar::settings::kDeliveryOrigin));
}
