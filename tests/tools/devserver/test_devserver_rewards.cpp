// The stand-in service's rewards: draws a test can steer, a lottery that charges, refuses the
// ineligible and really picks a winner, invitations that reach the inviter's history, and
// announcements whose read state belongs to each user.

#include "tests/support/devserver_suite.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>

using Json = nlohmann::ordered_json;

namespace {

using testsupport::signedDevBody;

// 86,400,000 milliseconds, the unit of expireTime; the LL suffix makes the product a long long.
constexpr long long kDayMs = 86400LL * 1000;

// Milliseconds since the Unix epoch, to compare with the server's drawingTime.
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A fresh server per test: the draws, bets and reads change the stored state.
class DevServerRewardsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test talks to a server that
    // didn't start.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.start(&error)) << error;
    }

    // Posts signed parameters below /v4/api/ and parses the reply whatever its HTTP status, so
    // tests judge by "code". An empty token sends no Authorization header at all, which makes the
    // call anonymous.
    Json call(const std::string& path, const Json& params, const std::string& token = {}) {
        httplib::Client c(m_server.origin());
        c.set_read_timeout(10);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", token);
        auto res = c.Post("/v4/api/" + path, headers, signedDevBody(params), "application/json");
        if (!res) {
            ADD_FAILURE() << "no reply from " << path;
            return Json();
        }
        return Json::parse(res->body, nullptr, false);
    }
    // Gets a token from the control interface, so no password is needed. A reply without a token
    // gives an empty string.
    std::string signIn(const std::string& user) {
        return m_server.control("POST", "token", {{"username", user}}).value("token", std::string());
    }
    // Asks the server each time, so two calls around an action show what the action changed.
    Json user(const std::string& token) { return call("system/system_user_info", {{"lite", "1"}}, token)["data"]; }

    DevServerProcess m_server;
};

}  // namespace

TEST_F(DevServerRewardsTest, DrawsFollowTheForcedOutcomeAndSpendOnePoint) {
    const std::string token = signIn("demo");
    ASSERT_FALSE(token.empty());
    // The starting balance and list sizes are read first, so the checks below compare differences
    // and don't depend on the seeded amounts.
    const long long points = user(token)["checkinPoint"].get<long long>();
    const size_t times = call("system/system_checkin_reward_query", Json::object(), token)["data"].size();
    const size_t codes = call("system/system_cdkey_reward_query", Json::object(), token)["data"].size();

    // A refusal: a failure with a message, nothing spent, nothing recorded.
    ASSERT_TRUE(m_server.control("POST", "draw", {{"next", "refuse"}}).value("ok", false));
    // The outcome is forced before the box is opened, because the open call itself has no
    // parameter for it.
    Json r = call("system/system_checkin_box_open", Json::object(), token);
    EXPECT_EQ(r["code"], 400);
    EXPECT_FALSE(r["msg"].get<std::string>().empty());
    EXPECT_EQ(user(token)["checkinPoint"], points);

    m_server.control("POST", "draw", {{"next", "time"}});
    r = call("system/system_checkin_box_open", Json::object(), token);
    ASSERT_EQ(r["code"], 200) << r.dump();
    EXPECT_NE(r["msg"].get<std::string>().find("minutes"), std::string::npos) << r.dump();
    const Json timeList = call("system/system_checkin_reward_query", Json::object(), token)["data"];
    ASSERT_EQ(timeList.size(), times + 1);
    // The new reward is expected at the front of the list, so index 0 is the one just drawn.
    const long long minutes = timeList[0]["rewardPeriod"];
    EXPECT_GE(minutes, 10);
    EXPECT_LE(minutes, 180);

    m_server.control("POST", "draw", {{"next", "code"}});
    r = call("system/system_checkin_box_open", Json::object(), token);
    ASSERT_EQ(r["code"], 200) << r.dump();
    const Json codeList = call("system/system_cdkey_reward_query", Json::object(), token)["data"];
    ASSERT_EQ(codeList.size(), codes + 1);
    EXPECT_EQ(codeList[0]["status"], 0);
    EXPECT_TRUE(codeList[0]["period"] == 24 || codeList[0]["period"] == 72 || codeList[0]["period"] == 168);

    const Json after = user(token);
    // Three boxes were opened, but the refused one was free: a balance of 5 would now be 3.
    EXPECT_EQ(after["checkinPoint"], points - 2);

    // Out of points: refused by the rule itself.
    m_server.patchUser("demo", {{"checkinPoint", 0}});
    // A null next removes the forced outcome, so the 400 that follows can come only from the empty
    // balance.
    m_server.control("POST", "draw", {{"next", nullptr}});
    EXPECT_EQ(call("system/system_checkin_box_open", Json::object(), token)["code"], 400);
    EXPECT_EQ(m_server.control("POST", "draw", {{"next", "jackpot"}}), Json()) << "an unknown outcome is refused";
}

TEST_F(DevServerRewardsTest, TheSameSeedGivesTheSameDraws) {
    const std::string token = signIn("demo");
    // Each run opens three boxes. It returns the messages, so two runs can be compared as lists.
    auto twoDraws = [&] {
        // Both runs must start alike: the balance is put back to 5, enough for three draws with 2
        // left over, and the seed restarts the sequence.
        m_server.patchUser("demo", {{"checkinPoint", 5}});
        m_server.control("POST", "draw", {{"seed", 42}});
        std::vector<std::string> out;
        for (int i = 0; i < 3; ++i) {
            const std::string msg = call("system/system_checkin_box_open", Json::object(), token)["msg"];
            // Cuts the message before the word "code". When the word is absent, find gives npos
            // and substr keeps the whole message.
            out.push_back(msg.substr(0, msg.find("code")));  // codes themselves are random
        }
        return out;
    };
    EXPECT_EQ(twoDraws(), twoDraws());
}

TEST_F(DevServerRewardsTest, BetsChargeADayNeedThreeDaysAndTheEndedPeriodPaysItsWinner) {
    const std::string token = signIn("demo");
    const Json draw = call("user/user_get_last_lottery", Json::object(), token)["data"];
    ASSERT_TRUE(draw.is_object()) << draw.dump();
    // The server reports the id as a number but the join call sends it as text, hence the
    // conversion.
    const std::string id = std::to_string(draw["id"].get<long long>());
    const long long pool = draw["award"];
    const long long before = user(token)["expireTime"];

    Json r = call("user/user_join_lottery", {{"lotteryid", id}}, token);
    ASSERT_EQ(r["code"], 200) << r.dump();
    // One bet costs one day of membership. Comparisons of expireTime allow 5 seconds of
    // difference.
    EXPECT_NEAR(double(user(token)["expireTime"].get<long long>()), double(before - kDayMs), 5000.0);
    // The pool counts in seconds while expireTime counts in milliseconds, so the day just charged
    // adds 86400 here and not kDayMs.
    EXPECT_EQ(call("user/user_get_last_lottery", Json::object(), token)["data"]["award"], pool + 86400);
    Json mine = call("user/user_get_my_lottery", Json::object(), token)["data"];
    ASSERT_EQ(mine.size(), 1u);
    // A winner of 0 means that the period hasn't been decided; after the draw the field holds the
    // winner's user id.
    EXPECT_EQ(mine[0]["winner"], 0);
    EXPECT_EQ(std::to_string(mine[0]["lotteryId"].get<long long>()), id);

    // The ineligible are refused with the reason and are not charged.
    const std::string expired = signIn("expired");
    const long long expiredBefore = user(expired)["expireTime"];
    r = call("user/user_join_lottery", {{"lotteryid", id}}, expired);
    EXPECT_EQ(r["code"], 400);
    EXPECT_NE(r["msg"].get<std::string>().find("3+ days"), std::string::npos) << r.dump();
    EXPECT_EQ(user(expired)["expireTime"], expiredBefore);

    // Ending the period: the only bettor wins the whole pool, a new period opens.
    const long long beforeWin = user(token)["expireTime"];
    const Json ended = m_server.control("POST", "lottery", {{"end", true}});
    const long long demoId = user(token)["id"];
    EXPECT_EQ(ended["winner"], demoId) << ended.dump();
    // The prize is the pool including the winner's own day, turned into milliseconds: a starting
    // pool of 86400 pays (86400 + 86400) * 1000 = 172,800,000, which is two days.
    EXPECT_NEAR(double(user(token)["expireTime"].get<long long>() - beforeWin), double((pool + 86400) * 1000), 5000.0);
    mine = call("user/user_get_my_lottery", Json::object(), token)["data"];
    EXPECT_EQ(mine[0]["winner"], demoId);
    EXPECT_EQ(mine[0]["status"], true);
    const Json next = call("user/user_get_last_lottery", Json::object(), token)["data"];
    // The next period must be a different draw that is still to come, not the closed one served
    // again.
    EXPECT_NE(next["id"], draw["id"]);
    EXPECT_GT(next["drawingTime"].get<long long>(), nowMs());
    // The closed draw takes no more bets.
    EXPECT_EQ(call("user/user_join_lottery", {{"lotteryid", id}}, token)["code"], 400);
}

TEST_F(DevServerRewardsTest, ANewAccountNamingAnInviterReachesTheInvitersHistory) {
    const std::string inviter = signIn("demo");
    const long long inviterId = user(inviter)["id"];
    const size_t before = call("system/system_affiliate", Json::object(), inviter)["data"].size();

    Json r = call("user/register_type_username",
                  {{"username", "friend1"}, {"password", "friend1234"}, {"country", "US"},
                   {"refer_by", std::to_string(inviterId)}});
    ASSERT_EQ(r["code"], 200) << r.dump();
    Json list = call("system/system_affiliate", Json::object(), inviter)["data"];
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_GT(list[0]["award"].get<long long>(), 0);

    // A later link through "Link Inviter" counts too, once.
    r = call("user/register_type_username", {{"username", "friend2"}, {"password", "friend1234"}, {"country", "US"}});
    ASSERT_EQ(r["code"], 200) << r.dump();
    const std::string friend2 = signIn("friend2");
    // An empty and an unknown inviter are both refused, and neither attempt uses up the single
    // binding, since the valid one after them succeeds.
    EXPECT_EQ(call("user/user_ref_binding", {{"referby", ""}}, friend2)["code"], 400);
    EXPECT_EQ(call("user/user_ref_binding", {{"referby", "99999"}}, friend2)["code"], 400);
    EXPECT_EQ(call("user/user_ref_binding", {{"referby", std::to_string(inviterId)}}, friend2)["code"], 200);
    EXPECT_EQ(user(friend2)["referBy"], inviterId);
    // Naming the same inviter again is refused as well, and the history below grows by one entry
    // for friend2, not two.
    EXPECT_EQ(call("user/user_ref_binding", {{"referby", std::to_string(inviterId)}}, friend2)["code"], 400);
    list = call("system/system_affiliate", Json::object(), inviter)["data"];
    ASSERT_EQ(list.size(), before + 2);
    EXPECT_EQ(list[0]["userid"], user(friend2)["id"]);
}

TEST_F(DevServerRewardsTest, AnnouncementsCarryHtmlAndReadStateIsPerUser) {
    const std::string demo = signIn("demo");
    const std::string other = signIn("expired");
    Json list = call("system/system_announcement", Json::object(), demo)["data"];
    ASSERT_GE(list.size(), 2u);
    // Collected over the whole list, because the link and the image may be in different
    // announcements.
    bool link = false, image = false;
    for (const auto& m : list) {
        // 1 stands for unread and 2 for read, as the checks after system_announcement_read show.
        EXPECT_EQ(m["readStatus"], 1);
        const std::string body = m["newContent"];
        link = link || body.find("<a href=") != std::string::npos;
        image = image || body.find("<img src=\"http") != std::string::npos;
    }
    EXPECT_TRUE(link && image);
    EXPECT_EQ(user(demo)["hasUnreadAnnouncement"], 1);

    const Json added = m_server.control("POST", "announcement",
                                        {{"title", "Maintenance"}, {"subtitle", "Tonight"}, {"content", "<p>Short.</p>"}});
    ASSERT_TRUE(added.contains("id")) << added.dump();
    const std::string id = std::to_string(added["id"].get<long long>());
    list = call("system/system_announcement", Json::object(), demo)["data"];
    EXPECT_EQ(list[0]["title"], "Maintenance") << "newest first";

    ASSERT_EQ(call("system/system_announcement_read", {{"announcement_id", id}}, demo)["code"], 200);
    // The single announcement and the list must agree on the read state, while the other user's
    // list still shows 1.
    EXPECT_EQ(call("system/system_announcement_by_id", {{"announcement_id", id}}, demo)["data"]["readStatus"], 2);
    EXPECT_EQ(call("system/system_announcement", Json::object(), demo)["data"][0]["readStatus"], 2);
    EXPECT_EQ(call("system/system_announcement", Json::object(), other)["data"][0]["readStatus"], 1);

    const Json all = call("system/system_announcement", Json::object(), demo)["data"];
    // Marks the whole list, including the announcement already read, so reading twice must do no
    // harm. The flag for this user then drops to 0.
    for (const auto& m : all) {
        call("system/system_announcement_read", {{"announcement_id", std::to_string(m["id"].get<long long>())}}, demo);
    }
    EXPECT_EQ(user(demo)["hasUnreadAnnouncement"], 0);
    EXPECT_EQ(user(other)["hasUnreadAnnouncement"], 1);
    // An id that doesn't exist gives 404, not the 400 used for refusals elsewhere in these tests.
    EXPECT_EQ(call("system/system_announcement_read", {{"announcement_id", "999"}}, demo)["code"], 404);
}
