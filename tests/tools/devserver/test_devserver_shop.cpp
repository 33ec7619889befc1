// The stand-in service's shop: a purchase only opens a payment page; paying it records the
// order and extends the membership once; codes are checked for anyone; redeem codes work once.

#include "tests/support/devserver_suite.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <regex>

using Json = nlohmann::ordered_json;

namespace {

using testsupport::signedDevBody;

class DevServerShopTest : public testsupport::DevServerSuite {
protected:
    // Leaves out Authorization when no token is given, which is how the tests below act as an
    // anonymous visitor. A missing reply is recorded as a failure and gives null.
    static Json call(const std::string& path, const Json& params, const std::string& token = {}) {
        httplib::Client c(s_server->origin());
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
    static std::string signIn(const std::string& user) {
        return s_server->control("POST", "token", {{"username", user}}).value("token", std::string());
    }
    // Membership end in milliseconds, fetched anew each time; a reply without the number makes get
    // throw and so fails the test.
    static long long expireOf(const std::string& token) {
        return call("system/system_user_info", {{"lite", "1"}}, token)["data"]["expireTime"].get<long long>();
    }
    // Acts as the browser does: no signature and no session. The POST body is empty, so whatever
    // identifies the order has to be in the path and query.
    static httplib::Result browse(const std::string& method, const std::string& pathAndQuery) {
        httplib::Client c(s_server->origin());
        c.set_read_timeout(10);
        return method == "GET" ? c.Get(pathAndQuery) : c.Post(pathAndQuery, "", "application/x-www-form-urlencoded");
    }
};

}  // namespace

TEST_F(DevServerShopTest, PayingThePaymentPageCreditsTheMembershipOnce) {
    const std::string token = signIn("demo");
    ASSERT_FALSE(token.empty());
    // The baselines are taken before the purchase, because the test must show both that opening a
    // payment changes nothing and that paying does.
    const long long before = expireOf(token);
    const size_t ordersBefore = call("payment/payment_order", Json::object(), token)["data"].size();

    Json reply = call("payment/payment_purchase", {{"shopid", "13"}, {"gateway", "alipay"}, {"coupon", "SAVE20"}}, token);
    ASSERT_EQ(reply["code"], 200) << reply.dump();
    const std::string link = reply["data"]["gateway_link"].get<std::string>();
    ASSERT_EQ(link.rfind(s_server->origin() + "/pay?order=", 0), 0u) << link;
    // Opening a payment changes nothing yet.
    EXPECT_EQ(expireOf(token), before);
    EXPECT_EQ(call("payment/payment_order", Json::object(), token)["data"].size(), ordersBefore);

    // The page the browser shows, and its "Pay" form.
    auto page = browse("GET", link.substr(s_server->origin().size()));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    // The match points into page->body, so page has to stay alive for as long as m[1] is used,
    // down to the second payment.
    std::smatch m;
    // Takes the form's target from the page itself, as a browser would, instead of building the
    // address in the test.
    ASSERT_TRUE(std::regex_search(page->body, m, std::regex("action=\"([^\"]+)\""))) << page->body;
    EXPECT_NE(page->body.find("$63.99"), std::string::npos) << "the discounted amount";
    auto paid = browse("POST", m[1].str());
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->status, 200);

    const long long after = expireOf(token);
    // Plan 13 adds a year: 365 * 86400 * 1000 = 31,536,000,000 ms, with 5 seconds of tolerance.
    EXPECT_NEAR(double(after - before), 365.0 * 86400 * 1000, 5000.0);
    const Json orders = call("payment/payment_order", Json::object(), token)["data"];
    ASSERT_EQ(orders.size(), ordersBefore + 1);
    EXPECT_EQ(orders[0]["shopName"], "Yearly");
    // The order must record the discounted amount that the page showed.
    EXPECT_DOUBLE_EQ(orders[0]["amount"].get<double>(), 63.99);

    // Paying again neither charges nor extends.
    browse("POST", m[1].str());
    EXPECT_EQ(expireOf(token), after);
    EXPECT_EQ(call("payment/payment_order", Json::object(), token)["data"].size(), ordersBefore + 1);
    EXPECT_EQ(browse("GET", "/pay?order=nope")->status, 404);
}

TEST_F(DevServerShopTest, CodesAreCheckedForAnyoneButPayingNeedsASession) {
    // No token is passed, yet the code is checked. It holds for plan 11 and is refused for plan
    // 12, so validity depends on the plan too.
    Json reply = call("payment/payment_coupon", {{"shopid", "11"}, {"coupon", "SAVE10"}});
    ASSERT_EQ(reply["code"], 200);
    EXPECT_EQ(reply["data"]["discount"], 10);
    EXPECT_EQ(call("payment/payment_coupon", {{"shopid", "12"}, {"coupon", "SAVE10"}})["code"], 400);
    EXPECT_EQ(call("payment/payment_purchase", {{"shopid", "11"}, {"gateway", "alipay"}, {"coupon", nullptr}})["code"],
              401);
}

TEST_F(DevServerShopTest, RedeemCodesAddDaysOnce) {
    const std::string token = signIn("demo");
    const long long before = expireOf(token);
    Json first = call("system/system_redeem_code", {{"redeem_code", "VELUNAR-30DAYS"}}, token);
    ASSERT_EQ(first["code"], 200);
    // 30 days are 2,592,000,000 ms. The expiry was read before redeeming, so only this code's days
    // are counted.
    EXPECT_NEAR(double(expireOf(token) - before), 30.0 * 86400 * 1000, 5000.0);
    Json second = call("system/system_redeem_code", {{"redeem_code", "VELUNAR-30DAYS"}}, token);
    EXPECT_EQ(second["code"], 400);
    EXPECT_NE(second["msg"].get<std::string>().find("already been used"), std::string::npos);
    // An empty code is refused like a used one, and the list must then still have the redeemed
    // code first.
    EXPECT_EQ(call("system/system_redeem_code", {{"redeem_code", ""}}, token)["code"], 400);
    EXPECT_EQ(call("system/system_redeem_list", Json::object(), token)["data"][0]["code"], "VELUNAR-30DAYS");
}

TEST_F(DevServerShopTest, ControlsSteerTheSwitchesAndThePlans) {
    // The values come back with the type they were set with: numbers stay numbers and "0.5" stays
    // text.
    s_server->control("POST", "display", {{"alipayEnable", 0}, {"unionpayEnable", 1}, {"basicStandardPeriodRatio", "0.5"}});
    Json config = call("system/system_display_config", Json::object())["data"];
    EXPECT_EQ(config["alipayEnable"], 0);
    EXPECT_EQ(config["unionpayEnable"], 1);
    EXPECT_EQ(config["basicStandardPeriodRatio"], "0.5");

    // The controls accept a value of the wrong type and the shop serves it unchanged, which lets a
    // client be tested against a malformed plan list.
    s_server->control("POST", "plans", {{"plans", "not a list"}});
    EXPECT_EQ(call("payment/payment_shop", Json::object())["data"], "not a list");

    // One reset undoes both changes, the switches and the plans, and brings back the five standard
    // plans.
    s_server->reset();
    EXPECT_EQ(call("system/system_display_config", Json::object())["data"]["alipayEnable"], 1);
    EXPECT_EQ(call("payment/payment_shop", Json::object())["data"].size(), 5u);
}
