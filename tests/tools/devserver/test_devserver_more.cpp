// The devserver's More-page parts: switches over the display configuration, the collection
// path that answers 204 and keeps what it got, and the support chat page.

#include "tests/support/devserver_suite.h"

#include <httplib.h>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

using testsupport::signedDevBody;

class DevServerMore : public testsupport::DevServerSuite {
protected:
    static httplib::Client client() {
        httplib::Client c(s_server->origin());
        c.set_read_timeout(10);
        return c;
    }
    // Returns only the "data" part, fetched anew on each call, so a change made through the
    // controls shows in the next call. It is null when there was no reply.
    static Json displayConfig() {
        auto res =
            client().Post("/v4/api/system/system_display_config", signedDevBody(Json::object()), "application/json");
        if (!res) return Json();
        return Json::parse(res->body, nullptr, false)["data"];
    }
};

TEST_F(DevServerMore, DisplaySwitchesGoOverTheConfigurationUntilReset) {
    Json data = displayConfig();
    EXPECT_EQ(data["jointTransactionEnable"], "1");
    EXPECT_EQ(data["officialWebsiteRedirectUrl"], s_server->origin() + "/");

    // Only the two named keys change. A null is served as null and doesn't mean "remove the
    // override".
    s_server->control("POST", "display", {{"jointTransactionEnable", "0"}, {"announcementTitle", nullptr}});
    data = displayConfig();
    EXPECT_EQ(data["jointTransactionEnable"], "0");
    EXPECT_TRUE(data["announcementTitle"].is_null());
    EXPECT_EQ(data["alipayEnable"], 1);  // the rest stays

    s_server->reset();
    EXPECT_EQ(displayConfig()["jointTransactionEnable"], "1");
    // Sets an override again so that DELETE has something to remove; reset and DELETE must each
    // bring back "1".
    s_server->control("POST", "display", {{"jointTransactionEnable", ""}});
    s_server->control("DELETE", "display");
    EXPECT_EQ(displayConfig()["jointTransactionEnable"], "1");
}

TEST_F(DevServerMore, CollectionPathAnswers204AndKeepsQueryAndBody) {
    const std::string body = R"({"app_instance_id":"1-2-3","events":[{"name":"first_open","params":null}]})";
    // The body is unsigned, and the path still accepts it.
    auto res = client().Post("/mp/collect?firebase_app_id=a%3Ab&api_secret=s&user_id=", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    const auto got = s_server->requests("/mp/collect");
    ASSERT_EQ(got.size(), 1u);
    // The log keeps both forms: target is the raw request line with "%3A", while query holds the
    // decoded "a:b".
    EXPECT_EQ(got[0]["target"], "/mp/collect?firebase_app_id=a%3Ab&api_secret=s&user_id=");
    EXPECT_EQ(got[0]["query"]["firebase_app_id"], "a:b");
    EXPECT_EQ(got[0]["params"], Json::parse(body));
}

TEST_F(DevServerMore, ChatPageGreetsTheUserOfAKnownWebsite) {
    // The nickname decodes to "<b>demo", so the page has to escape it to give the greeting
    // expected below.
    auto ok = client().Get(
        "/chat/embed/?website_id=3c8a1d0e-4b7f-4c2a-9e51-7d0b6f2a9c11&token_id=u&session_merge=true"
        "&user_nickname=%3Cb%3Edemo&user_id=5");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_NE(ok->body.find("Hi &lt;b&gt;demo"), std::string::npos);  // escaped, never markup
    EXPECT_NE(ok->body.find("earlier conversations are kept"), std::string::npos);

    // The website id decides: a nickname alone doesn't get a page.
    auto unknown = client().Get("/chat/embed/?website_id=nope&user_nickname=demo");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

}  // namespace
