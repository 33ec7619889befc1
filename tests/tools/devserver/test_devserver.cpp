#include "common_utils/network/encrypt_util.h"

#include "tests/support/devserver_suite.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;

namespace {

using testsupport::signedDevBody;

class DevServerTest : public testsupport::DevServerSuite {
protected:
    // Makes a new client for each call, so no connection state passes between requests. The result
    // is false when no reply arrived, which is how the dropped-connection case is told apart from
    // an HTTP error status.
    static httplib::Result post(const std::string& path, const std::string& body,
                                const httplib::Headers& headers = {}) {
        httplib::Client c(s_server->origin());
        c.set_read_timeout(10);
        return c.Post(path, headers, body, "application/json");
    }
    // Signs params, posts them and parses the reply without looking at the HTTP status, so callers
    // check the "code" field instead. A missing reply is recorded as a failure and gives a null
    // value; a body that isn't JSON gives a discarded value, not an exception.
    static Json postJson(const std::string& path, const Json& params, const httplib::Headers& headers = {},
                         std::string* pragma = nullptr) {
        auto res = post(path, signedDevBody(params), headers);
        if (!res) {
            ADD_FAILURE() << "no reply from " << path;
            return Json();
        }
        // An absent header yields an empty string, so callers can test for a missing token with
        // empty().
        if (pragma) {
            *pragma = res->get_header_value("pragma");
        }
        return Json::parse(res->body, nullptr, false);
    }
};

}  // namespace

TEST_F(DevServerTest, ReportsItsPortAndOriginOnTheFirstLine) {
    EXPECT_GT(s_server->port(), 0);
    EXPECT_EQ(s_server->origin(), "http://127.0.0.1:" + std::to_string(s_server->port()));
}

TEST_F(DevServerTest, SignaturesAreCheckedBeforeAnything) {
    const std::string path = "/v4/api/system/system_node";
    struct Case {
        const char* name;
        std::string body;
    };
    // The order of these cases matters: the log check at the end of the test picks an entry by its
    // index.
    const Case cases[] = {
        {"no body", ""},
        {"no signature", R"({"a":1})"},
        {"not base64", R"({"signature":"***"})"},
        {"wrong key", R"({"signature":"AAAA"})"},
        {"parameters without the leading keys", signedDevBody({{"a", 1}}, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = post(path, c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    // An empty parameter object is still a valid request once it is signed, so the signature alone
    // separates this 200 from the 400s above.
    auto ok = post(path, signedDevBody(Json::object()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    const auto log = s_server->requests(path);
    // Refused requests are logged too: five bad cases plus the good one make 6. Index 4 is the
    // fifth case, whose body is signed but lacks the leading keys, hence "shape" and not "ok".
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back()["signature"], "ok");
    EXPECT_EQ(log[4]["signature"], "shape");
}

TEST_F(DevServerTest, TheDemoAccountSignsInAndTokensTravelInPragma) {
    std::string token;
    // The device comes from the request headers, not from the signed parameters; the device list
    // below must then contain "dev-1".
    Json reply = postJson("/v4/api/verification/login_type_username", {{"username", "demo"}, {"password", "demo1234"}},
                          {{"deviceId", "dev-1"}, {"model", "pc"}}, &token);
    ASSERT_EQ(reply["code"], 200);
    ASSERT_FALSE(token.empty());

    reply = postJson("/v4/api/system/system_user_info", {{"lite", "1"}}, {{"Authorization", token}});
    ASSERT_EQ(reply["code"], 200);
    EXPECT_EQ(reply["data"]["username"], "demo");
    EXPECT_TRUE(reply["data"]["expireTime"].is_number());

    reply = postJson("/v4/api/user/user_get_device_list", Json::object(), {{"Authorization", token}});
    // The demo account also has its two seeded devices (an iPhone and a Pixel).
    ASSERT_EQ(reply["data"].size(), 3u);
    bool signedInDevice = false;
    for (const Json& d : reply["data"]) signedInDevice = signedInDevice || d["deviceUniqueId"] == "dev-1";
    EXPECT_TRUE(signedInDevice);

    // The same request as above but without Authorization: the missing session shows as 401, while
    // a wrong password on the next call gives 400.
    EXPECT_EQ(postJson("/v4/api/system/system_user_info", {{"lite", "1"}})["code"], 401);
    EXPECT_EQ(postJson("/v4/api/verification/login_type_username", {{"username", "demo"}, {"password", "x"}})["code"],
              400);
}

TEST_F(DevServerTest, EmailRegistrationWithTheCodeFromTheControls) {
    // The process id keeps the address distinct between test processes, so that the count of
    // exactly one code below holds.
    const std::string email = "new" + std::to_string(::getpid()) + "@velunar.test";
    ASSERT_EQ(postJson("/v4/api/verification/verification_email_code_register", {{"email", email}})["code"], 200);
    // No mail is read here: the server hands over the codes it issued for the address, and the
    // registration below spends the first of them.
    const auto codes = s_server->codes(email);
    ASSERT_EQ(codes.size(), 1u);
    std::string token;
    const Json reply = postJson("/v4/api/user/register_type_normal",
                                {{"email", email},
                                 {"password", "longenough"},
                                 {"code", codes[0]["code"]},
                                 {"refer_by", nullptr},
                                 {"country", "EN"}},
                                {}, &token);
    EXPECT_EQ(reply["code"], 200);
    EXPECT_FALSE(token.empty());
    // A code works once.
    EXPECT_NE(postJson("/v4/api/user/register_type_normal",
                       {{"email", email}, {"password", "longenough"}, {"code", codes[0]["code"]}})["code"],
              200);
}

TEST_F(DevServerTest, WebRegistrationHandsTheTokenToTheDeepLink) {
    // The display configuration sends "Create Account" here.
    const Json display = postJson("/v4/api/system/system_display_config", Json::object());
    EXPECT_EQ(display["data"]["channelRegDomain"], s_server->origin());

    // The link carries the device id encrypted, and the server has to decrypt it: the device list
    // at the end is compared with the plain "web-device-1".
    const std::string deviceId = EncryptUtil::aesEncrypt(QStringLiteral("web-device-1")).toStdString();
    httplib::Client c(s_server->origin());
    httplib::Params link{{"from", "marketing"}, {"platform", "windows"}, {"deviceId", deviceId},
                         {"model", "pc <b>"}, {"appVersion", "1.0.0"}};
    auto page = c.Get("/register", link, httplib::Headers{});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<form"), std::string::npos);
    // The link's values come back as hidden fields, escaped.
    EXPECT_NE(page->body.find("pc &lt;b&gt;"), std::string::npos);

    // Starts from the link's own values because a browser would send them back as the page's
    // hidden fields, next to what the user typed.
    httplib::Params form = link;
    form.emplace("username", "webuser");
    // Five characters are too few for a password. The refusal must also come without a Location
    // header, so that no token can leak into a redirect.
    form.emplace("password", "short");
    auto refused = c.Post("/register", form);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_FALSE(refused->has_header("Location"));

    // Params is a multimap, so emplace alone would add a second password next to the short one;
    // the old entry has to go first.
    form.erase("password");
    form.emplace("password", "long-enough");
    auto made = c.Post("/register", form);
    ASSERT_TRUE(made);
    // The client doesn't follow redirects unless told to, so the 302 and its Location stay visible
    // here. The target uses the application's own scheme, which an HTTP client couldn't open
    // anyway.
    ASSERT_EQ(made->status, 302);
    const std::string location = made->get_header_value("Location");
    const std::string prefix = "velunar://register?token=";
    // rfind with position 0 can match only at the start, so this is a "starts with" test. What
    // follows the prefix is used as the token without any decoding.
    ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;
    const std::string token = location.substr(prefix.size());
    Json me = postJson("/v4/api/system/system_user_info", {{"lite", "1"}}, {{"Authorization", token}});
    EXPECT_EQ(me["data"]["username"], "webuser");
    // Signed in on the device the link named, decrypted.
    Json devices = postJson("/v4/api/user/user_get_device_list", Json::object(), {{"Authorization", token}});
    ASSERT_EQ(devices["data"].size(), 1u);
    EXPECT_EQ(devices["data"][0]["deviceUniqueId"], "web-device-1");
    // The name is taken now.
    EXPECT_EQ(c.Post("/register", form)->status, 400);
}

// The client's "Create Account" link is https; with a web listener the demo's browser can follow
// it, and the account it makes is the one the plain-HTTP catalogue then serves.
TEST(DevServerWebListener, RegistrationLinkPointsAtTheHttpsListenerWhichSharesTheState) {
    // Needs its own process because the HTTPS listener is chosen when the server starts. The plain
    // listener runs beside it, and the test uses both.
    DevServerProcess server({.webTls = true});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    ASSERT_EQ(server.webOrigin().rfind("https://127.0.0.1:", 0), 0u) << server.webOrigin();
    ASSERT_EQ(server.origin().rfind("http://", 0), 0u);

    httplib::Client api(server.origin());
    api.set_read_timeout(10);
    auto display = api.Post("/v4/api/system/system_display_config", signedDevBody(Json::object()), "application/json");
    ASSERT_TRUE(display);
    // With the web listener on, the registration domain is the HTTPS origin; in the shared
    // server's test above it is the plain origin.
    EXPECT_EQ(Json::parse(display->body)["data"]["channelRegDomain"], server.webOrigin());

    httplib::SSLClient web("127.0.0.1", std::stoi(server.webOrigin().substr(server.webOrigin().rfind(':') + 1)));
    // Verification stays on and trusts the test CA, so a certificate that doesn't chain to it
    // makes the requests fail instead of passing unnoticed.
    web.set_ca_cert_path(DevServerProcess::testCaPath().c_str());
    web.enable_server_certificate_verification(true);
    web.set_read_timeout(10);
    const std::string deviceId = EncryptUtil::aesEncrypt(QStringLiteral("web-device-2")).toStdString();
    const httplib::Params link{
        {"from", ""}, {"platform", "windows"}, {"deviceId", deviceId}, {"model", "pc"}, {"appVersion", "1.0.0"}};
    auto page = web.Get("/register", link, httplib::Headers{});
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    httplib::Params form = link;
    form.emplace("username", "tlsuser");
    form.emplace("password", "long-enough");
    auto made = web.Post("/register", form);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 302);
    const std::string location = made->get_header_value("Location");
    const std::string prefix = "velunar://register?token=";
    ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;

    // The token was issued over HTTPS and is used here over plain HTTP. Finding "tlsuser" shows
    // that both listeners work on the same accounts and sessions.
    auto me = api.Post("/v4/api/system/system_user_info", {{"Authorization", location.substr(prefix.size())}},
                       signedDevBody({{"lite", "1"}}), "application/json");
    ASSERT_TRUE(me);
    EXPECT_EQ(Json::parse(me->body)["data"]["username"], "tlsuser");
}

TEST_F(DevServerTest, PasswordResetCodesHaveFourDigits) {
    ASSERT_EQ(postJson("/v4/api/verification/verification_email_code_reset_pwd", {{"email", "expired@velunar.test"}})["code"],
              200);
    const auto codes = s_server->codes("expired@velunar.test");
    ASSERT_FALSE(codes.empty());
    // The code is read as a string, which keeps any leading zero; a JSON number here would make
    // the conversion throw.
    const std::string code = codes[0]["code"];
    EXPECT_EQ(code.size(), 4u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(postJson("/v4/api/user/user_reset_pwd",
                       {{"email", "expired@velunar.test"}, {"password", "changed-pw-1"}, {"code", code}})["code"],
              200);
    // Signing in with the new password proves that the reset changed the account and didn't merely
    // answer 200.
    EXPECT_EQ(postJson("/v4/api/verification/login_type_normal",
                       {{"email", "expired@velunar.test"}, {"password", "changed-pw-1"}})["code"],
              200);
}

TEST_F(DevServerTest, NodesComeFromSeveralCountriesAsText) {
    const Json reply = postJson("/v4/api/system/system_node", Json::object());
    ASSERT_TRUE(reply["data"].is_array());
    std::set<std::string> countries;
    for (const auto& n : reply["data"]) {
        // Numeric fields must arrive as text too, so each value of each node is checked and the
        // failing key is printed.
        for (const auto& [k, v] : n.items()) {
            EXPECT_TRUE(v.is_string()) << k;
        }
        // The set drops repeats, so the final check counts distinct countries and not nodes.
        countries.insert(n["country"]);
    }
    EXPECT_GE(countries.size(), 4u);
}

TEST_F(DevServerTest, FaultSwitches) {
    const std::string path = "/v4/api/system/system_display_config";
    // With times set to 1 the fault is used up by one request: the first call gets 503 and the
    // second is answered normally.
    s_server->setFault({{"path", path}, {"status", 503}, {"times", 1}});
    EXPECT_EQ(post(path, signedDevBody(Json::object()))->status, 503);
    EXPECT_EQ(post(path, signedDevBody(Json::object()))->status, 200);

    s_server->setFault({{"path", path}, {"malformed", true}, {"times", 1}});
    auto malformed = post(path, signedDevBody(Json::object()));
    EXPECT_TRUE(Json::parse(malformed->body, nullptr, false).is_discarded());

    s_server->setFault({{"path", path}, {"drop", true}, {"times", 1}});
    // A dropped connection has no status at all, so the result itself must be false.
    EXPECT_FALSE(post(path, signedDevBody(Json::object())));

    // This fault sets no times, so the test lifts it with clearFaults before it expects the normal
    // answer again.
    s_server->setFault(
        {{"path", path}, {"body", "plain"}, {"contentType", "text/plain"}, {"headers", {{"pragma", "t"}}}});
    auto canned = post(path, signedDevBody(Json::object()));
    EXPECT_EQ(canned->body, "plain");
    EXPECT_EQ(canned->get_header_value("pragma"), "t");
    s_server->clearFaults();
    EXPECT_EQ(post(path, signedDevBody(Json::object()))->status, 200);
}

TEST_F(DevServerTest, DnsJsonAnswers) {
    httplib::Client c(s_server->origin());
    // Capitals and the trailing dot in the name must not prevent a match. Status 0 is DNS success,
    // and 3 means that the name doesn't exist.
    auto known = c.Get("/dns-query?name=JP1.node.velunar.test.&type=A", {{"Accept", "application/dns-json"}});
    ASSERT_TRUE(known);
    const Json a = Json::parse(known->body);
    EXPECT_EQ(a["Status"], 0);
    EXPECT_EQ(a["Answer"][0]["data"], "127.0.0.1");
    EXPECT_EQ(Json::parse(c.Get("/dns-query?name=nowhere.test&type=A")->body)["Status"], 3);

    // The extra pair of braces makes Answer a list with one record. Answers belong to a path as
    // well as a name: /r2 returns the CNAME record (type 5), while /r1 still reports x.test as
    // unknown.
    s_server->setDns("/r2/dns-query", "x.test", {{"Status", 0}, {"Answer", {{{"type", 5}, {"data", "y.test."}}}}});
    EXPECT_EQ(Json::parse(c.Get("/r2/dns-query?name=x.test&type=A")->body)["Answer"][0]["type"], 5);
    EXPECT_EQ(Json::parse(c.Get("/r1/dns-query?name=x.test&type=A")->body)["Status"], 3);
}

TEST_F(DevServerTest, BootstrapAndRuleTemplates) {
    Json reply = postJson("/v2/api/get_domain", Json::object());
    EXPECT_EQ(reply["code"], 200);
    // Here the list sits at the top level of the reply, not under "data" as in the /v4 replies.
    EXPECT_EQ(reply["domain_list"], Json::array({s_server->origin()}));
    // The number 5 is deliberately not a domain: the list must come back exactly as set, so that a
    // client can be given bad entries.
    s_server->setDomainList(Json::array({"https://a.example", 5}));
    EXPECT_EQ(postJson("/v2/api/get_domain", Json::object())["domain_list"], Json::parse(R"(["https://a.example",5])"));

    httplib::Client c(s_server->origin());
    // Goes out with an empty, unsigned body, unlike the /v4 calls, and must still be answered.
    auto smart = c.Post("/v2/api/rules/windows/smart?t=1", "", "application/json");
    ASSERT_TRUE(smart);
    EXPECT_TRUE(Json::parse(smart->body)["outbounds"].is_array());
}

TEST(DevServerCommandLine, RefusesToListenBeyondLoopback) {
    // A child process is needed because the result under test is the server's exit status.
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string bin = DevServerProcess::binaryPath();
        // Port 0 lets the system choose, so a busy port can't be the cause of the exit. The cast
        // gives the variadic call a null of pointer type to end its arguments.
        execl(bin.c_str(), bin.c_str(), "--host", "0.0.0.0", "--port", "0", static_cast<char*>(nullptr));
        // Reached only if execl failed. 127 differs from the expected 2, so a missing binary can't
        // pass for a refusal, and _exit skips the exit handlers copied from the parent.
        _exit(127);
    }
    int status = 0;
    // Blocks until the child ends, so the test relies on the server quitting by itself.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
