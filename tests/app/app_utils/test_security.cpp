// Outside input that must not steer the client: link values that would become headers,
// tokens from the wrong replies, origins and redirects, templates, nesting, recorder leaks.
#include "backend_fixture.h"
#include "log_capture.h"

#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/domain/doh_reply.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/domain/template_check.h"
#include "app/main/deep_link_handler.h"
#include "common_utils/network/endpoint.h"
#include "common_utils/network/format_exception.h"
#include "common_utils/network/input_checks.h"
#include "common_utils/network/json_limits.h"
#include "common_utils/network/request_manager.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>

using testsupport::runTask;
using testsupport::spinUntil;

namespace {

// Binds the link handler to the real StorageUtil instead of stubs. What a link stores is then what
// the next request reads for its headers, so a test can follow a value from link to server.
DeepLinkHandler::Actions storeActions() {
    DeepLinkHandler::Actions a;
    a.storedToken = [] { return StorageUtil::token(); };
    a.storeToken = [](const QString& t) { StorageUtil::setToken(t); };
    a.storeGid = [](const QString& v) { StorageUtil::setGid(v); };
    a.storeBdVid = [](const QString& v) { StorageUtil::setBdVid(v); };
    a.storeTwclid = [](const QString& v) { StorageUtil::setTwclid(v); };
    return a;
}

}  // namespace

// Fixture for the tests that need the local server. It overrides two process-wide settings, the
// template cache folder and the discovery origins, so both have to be undone after each test.
// Tests that only call a parser use plain TEST further down.
class SecurityTest : public BackendTest {
protected:
    // The cache folder sits below m_dir, so templates written or downloaded by a test stay apart
    // from any cache outside it.
    void SetUp() override {
        BackendTest::SetUp();
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("cache/json")));
    }
    // Both overrides are static and would outlive the fixture object. Passing nullopt removes
    // them, so a later test does not inherit this one's origins or cache folder.
    void TearDown() override {
        DomainUtils::setOriginsForTesting(std::nullopt);
        FileManager::setCacheDirForTesting(std::nullopt);
    }
    // Picks the template downloads out of everything the server recorded. rfind with start
    // position 0 can only match at the beginning, so this is a prefix test:
    // "/v2/api/rules/windows/smart" is taken, a path that merely contains the prefix is not.
    static std::vector<Json> ruleRequests() {
        std::vector<Json> out;
        for (const auto& r : s_server->requests()) {
            if (r["path"].get<std::string>().rfind("/v2/api/rules/", 0) == 0) out.push_back(r);
        }
        return out;
    }
};

// The reproduction: a link whose gid carries CR/LF plus a header used to break every later call
// or reach the server as a header of its own.
TEST_F(SecurityTest, AnInjectedLinkValueNeverReachesTheWire) {
    const std::string path = Endpoint::freeTrialTime.toStdString();
    // Each link spoils one value and carries a well-formed twclid beside it. %0D%0A decodes to CR
    // LF and %0A to a bare LF, so both line endings are covered, and gid, bd_vid and token each
    // take a turn as the spoiled value.
    for (const char* link : {"velunar://open?gid=x%0D%0AContent-Length:%200&twclid=tw-1&token=tok-1",
                             "velunar://open?gid=x%0D%0AX-Injected:%20yes&twclid=tw-1&token=tok-1",
                             "velunar://open?bd_vid=x%0AX-Injected:%20yes&twclid=tw-1&token=tok-1",
                             "velunar://open?twclid=tw-1&gid=g-1&token=t%0D%0AX-Injected:%20yes"}) {
        SCOPED_TRACE(link);
        s_server->clearRequests();
        // Storage outlives a round of the loop. Without this removal, a gid or token kept from one
        // link could be sent in the next round and blur which link caused a failure.
        for (const QString& key : {StorageUtil::kGid, StorageUtil::kBdVid, StorageUtil::kTwclid, StorageUtil::kToken}) {
            runTask(SPUtils::instance().remove(key));
        }
        DeepLinkHandler h(storeActions());
        h.handle(QString::fromUtf8(link));
        EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());
        EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());  // the next one too
        const auto requests = s_server->requests(path);
        // Asserted rather than expected, because the loop below proves something only if both
        // calls really arrived. A count other than two would mean a lost or repeated request.
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) {
            const Json& headers = r["headers"];
            SCOPED_TRACE(headers.dump());
            EXPECT_FALSE(headers.contains("X-Injected"));
            EXPECT_EQ(headers["x-twclid"], "tw-1");  // the rest of the link applied
            // Looks at every header and not just the ones the link names, so a line break that
            // ended up in some other value is found as well.
            for (const auto& [name, value] : headers.items()) {
                EXPECT_EQ(value.get<std::string>().find_first_of("\r\n"), std::string::npos) << name;
            }
        }
    }
}

TEST_F(SecurityTest, ThePipelineRefusesAControlCharacterInAnyHeader) {
    auto& http = HttpUtils::instance();
    // The first three pairs spoil the value with CR LF, NUL and a tab; the last two spoil the name
    // with a line feed and a space. NUL is built from QChar(0) because a plain C string literal
    // would end at that character and arrive empty.
    for (const auto& [name, value] : std::vector<std::pair<QString, QString>>{{"X-Test", "a\r\nX-Injected: yes"},
                                                                              {"X-Test", QString(QChar(0))},
                                                                              {"X-Test", "a\tb"},
                                                                              {"X-Te\nst", "v"},
                                                                              {"X Test", "v"}}) {
        const HttpOutcome out =
            runTask(http.request(Endpoint::freeTrialTime, Json::object(), Json::object(), {{name, value}}));
        // The ASSERT guards the std::get below, which throws if the outcome holds another
        // alternative. The Format type then tells a refusal of the input apart from a network
        // failure.
        ASSERT_TRUE(std::holds_alternative<HttpError>(out));
        EXPECT_EQ(std::get<HttpError>(out).type, HttpError::Type::Format);
    }
    // An empty list shows that the five requests were refused before anything was sent, not
    // rejected by the server afterwards.
    EXPECT_TRUE(s_server->requests(Endpoint::freeTrialTime.toStdString()).empty());
    // A value stored before links were checked is left out instead of failing every call.
    runTask(SPUtils::instance().putString(StorageUtil::kGid, QStringLiteral("x\r\nX-Injected: yes")));
    // The gid was written straight to storage, past the link handler, so here only the code that
    // builds the headers can stop it. The call has to succeed with x-gid missing, unlike a bad
    // header passed by the caller, which fails the request.
    EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());
    const auto requests = s_server->requests(Endpoint::freeTrialTime.toStdString());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("x-gid"));
}

// A proxy's "Pragma: no-cache" used to become the token and sign the user out.
TEST_F(SecurityTest, OnlyATokenFromTheApiOriginRenewsTheSession) {
    const std::string path = Endpoint::node.toStdString();
    // The list mixes cache directives in different letter case with values holding an equals sign,
    // a space, a comma or a control character. In the last one the escape ends after \x01, because
    // the following x is not a hex digit, so the text is tok, one control character, x.
    for (const char* pragma : {"no-cache", "No-Cache", "no-store", "max-age=0", "a b", "a,b", "tok\x01x"}) {
        SCOPED_TRACE(pragma);
        // Stored again in every round, so that a token replaced in one round cannot carry over and
        // make the next one fail too.
        StorageUtil::setToken(QStringLiteral("tok-1"));
        s_server->setFault({{"path", path}, {"headers", {{"Pragma", pragma}}}, {"times", 1}});
        runTask(RequestManager::fetchNodeList());
        EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-1"));
    }
    // The same server under another origin name (a bootstrap service, a probed candidate).
    const QString elsewhere = QStringLiteral("http://localhost:%1").arg(s_server->port());
    // This value is shaped like a real token and would pass the checks above. The path "*" puts it
    // on replies to any path, so the origin of the request is the only thing left that can
    // disqualify it.
    s_server->setFault({{"path", "*"}, {"headers", {{"pragma", "tok-foreign"}}}});
    runTask(HttpUtils::instance().post(elsewhere + Endpoint::freeTrialTime, std::nullopt,
                                       RequestManager::noLoadingExtra()));
    EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-1"));
    // The API origin's own renewal still counts, even on a failing code.
    s_server->setFault({{"path", path},
                        {"body", R"({"code":500,"msg":"Busy"})"},
                        {"headers", {{"pragma", "tok-renewed"}}},
                        {"times", 1}});
    runTask(RequestManager::fetchNodeList());
    EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-renewed"));
}

TEST_F(SecurityTest, TheTokenGoesOnlyToTheApiOriginAndNeverAcrossARedirect) {
    // A token has to be stored first. Otherwise a missing Authorization header below would prove
    // nothing.
    StorageUtil::setToken(QStringLiteral("tok-1"));
    const QString elsewhere = QStringLiteral("http://localhost:%1").arg(s_server->port());
    // An absolute URL elsewhere (bootstrap, candidate) gets the identity headers only.
    runTask(HttpUtils::instance().post(elsewhere + Endpoint::freeTrialTime, std::nullopt,
                                       RequestManager::noLoadingExtra()));
    auto requests = s_server->requests(Endpoint::freeTrialTime.toStdString());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("Authorization"));
    // The platform header shows that the usual headers were added to this request, so
    // Authorization is absent by choice and not because header building was skipped.
    EXPECT_EQ(requests[0]["headers"]["platform"], "windows");

    // A 307 to another host is not followed (every attempt), so the token never reaches it.
    s_server->clearRequests();
    // The fault has no "times", so it is not limited to the first attempt. The redirect target is
    // the same server under its other name, which means a followed redirect would show up in the
    // recorded requests.
    s_server->setFault({{"path", Endpoint::freeTrialTime.toStdString()},
                        {"status", 307},
                        {"headers", {{"Location", (elsewhere + QStringLiteral("/moved")).toStdString()}}}});
    EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isFailure());
    // Goes through all recorded requests, whatever their path, since a followed redirect would be
    // listed under /moved and not under the original path.
    for (const auto& r : s_server->requests()) {
        SCOPED_TRACE(r.dump());
        EXPECT_NE(r["path"], "/moved");
    }
}

// Discovery used to adopt any origin, http included, and probe candidates with the token.
TEST_F(SecurityTest, DiscoveryTakesHttpsOrLoopbackOnlyAndProbesWithoutTheToken) {
    StorageUtil::setToken(QStringLiteral("tok-1"));
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{origin(), origin()});
    HttpUtils::instance().setBaseUrl(QString());
    // Another name of the same server: a candidate that is not the API origin in use.
    const QString candidate = QStringLiteral("http://localhost:%1").arg(s_server->port());
    s_server->setDomainList(Json::array({"http://192.0.2.1:80", "ftp://127.0.0.1", candidate.toStdString()}));
    LogCapture log;
    runTask(DomainUtils::checkDomain());

    EXPECT_TRUE(log.contains(QStringLiteral("[Domain] skipped a candidate that is not https: http://192.0.2.1:80")));
    EXPECT_EQ(StorageUtil::baseUrl(), candidate);
    // The adopted origin must be in storage and in the HTTP client alike. Storage serves the next
    // start, the client serves the calls made from now on.
    EXPECT_EQ(HttpUtils::instance().baseUrl(), candidate);
    const auto probes = s_server->requests(Endpoint::clientConfig.toStdString());
    // Exactly one probe reaches the server, the one for the localhost candidate.
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_FALSE(probes[0]["headers"].contains("Authorization"));
    for (const auto& r : s_server->requests("/v2/api/get_domain")) {
        EXPECT_FALSE(r["headers"].contains("Authorization"));
    }
    // checkDomain can return before the template downloads have arrived, so the test waits for
    // both of them. Reading the list at once could inspect too few requests and pass by accident.
    ASSERT_TRUE(spinUntil([] { return ruleRequests().size() == 2; }));
    for (const auto& r : ruleRequests()) {
        EXPECT_FALSE(r["headers"].contains("Authorization")) << r.dump();
        EXPECT_EQ(r["headers"]["platform"], "windows");
    }
    // Once confirmed, the origin carries the session.
    runTask(RequestManager::getFreeTrialTime());
    // The same localhost origin that was probed without a token now receives it. What changed is
    // that discovery has made it the API origin.
    const auto after = s_server->requests(Endpoint::freeTrialTime.toStdString());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["headers"]["Authorization"], "tok-1");
}

TEST_F(SecurityTest, AStoredPlainHttpOriginGivesWayToTheDefault) {
    // Both discovery origins point to a loopback port where the test server is not listening, so
    // discovery has no list to offer. The result then depends on how the stored origin is treated.
    DomainUtils::setOriginsForTesting(
        DomainUtils::Origins{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:1")});
    StorageUtil::setBaseUrl(QStringLiteral("http://203.0.113.5"));
    runTask(DomainUtils::checkDomain());
    EXPECT_EQ(HttpUtils::instance().baseUrl(), StorageUtil::defaultBaseUrl());
}

// A reply nested 20,000 levels used to overflow the stack in the reply decoder.
TEST_F(SecurityTest, DeeplyNestedRepliesFailWithoutACrash) {
    const std::string path = Endpoint::node.toStdString();
    // A modest depth and an extreme one: the first has to be refused by the limit, the second must
    // not exhaust the stack on the way to the refusal.
    for (const int depth : {100, 100000}) {
        SCOPED_TRACE(depth);
        for (const bool object : {false, true}) {
            std::string body;
            // Wraps the number 1 in the chosen number of arrays or objects. A depth of 2 gives
            // [[1]] or {"a":{"a":1}}.
            for (int i = 0; i < depth; ++i) body += object ? "{\"a\":" : "[";
            body += "1";
            for (int i = 0; i < depth; ++i) body += object ? "}" : "]";
            s_server->setFault({{"path", path}, {"body", body}, {"times", 1}});
            EXPECT_TRUE(runTask(RequestManager::fetchNodeList()).isFailure());
            EXPECT_EQ(s_server->requests(path).size(), 1u);  // a format failure is not retried
            // Clears the record so that the count of one above holds for each round by itself.
            s_server->clearRequests();
        }
    }
    // Nesting up to the limit is still an answer.
    std::string body = R"({"code":200,"msg":"ok","data":)";
    // The enclosing object is one level and the arrays add kMaxDepth - 1, so the reply is exactly
    // kMaxDepth deep. One more bracket pair would go past the limit.
    for (int i = 0; i < JsonLimits::kMaxDepth - 1; ++i) body += "[";
    for (int i = 0; i < JsonLimits::kMaxDepth - 1; ++i) body += "]";
    body += "}";
    s_server->setFault({{"path", path}, {"body", body}, {"times", 1}});
    EXPECT_TRUE(runTask(RequestManager::fetchNodeList()).isSuccess());
}

TEST_F(SecurityTest, AnOversizedReplyIsCutOff) {
    const std::string path = Endpoint::node.toStdString();
    // The filler alone is 1024 bytes over the limit, so the size of the JSON around it does not
    // matter. The text is well-formed, which leaves its length as the reason for the failure.
    const std::string big = R"({"code":200,"data":")" + std::string(JsonLimits::kMaxReplyBytes + 1024, 'x') + "\"}";
    s_server->setFault({{"path", path}, {"body", big}, {"times", 1}});
    // Only one reply is oversized. Had the client tried again, it would have received the normal
    // answer and reported success, so a failure here also shows that there was no second attempt.
    EXPECT_TRUE(runTask(RequestManager::fetchNodeList()).isFailure());
    EXPECT_TRUE(runTask(RequestManager::fetchNodeList()).isSuccess());  // the next one is fine
}

// Hands one text of 100,000 nested arrays to the readers in turn. Each refuses in its own way: the
// body decoder throws, the DNS reply becomes a Failure with invalidJson set, and the template
// check returns a non-empty reason.
TEST(JsonDepth, EveryOutsideReaderRefusesDeepNesting) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    const QByteArray bytes = QByteArray::fromStdString(deep);
    EXPECT_THROW(HttpUtils::decodeBody(bytes, QStringLiteral("application/json")), FormatException);
    const DohReply doh =
        DohReply::parse(QByteArray(R"({"Status":0,"Answer":)") + bytes + "}", QStringLiteral("a.test"));
    ASSERT_TRUE(std::holds_alternative<DohReply::Failure>(doh.outcome));
    EXPECT_TRUE(std::get<DohReply::Failure>(doh.outcome).invalidJson);
    EXPECT_FALSE(TemplateCheck::problem(QString::fromStdString(deep)).isEmpty());
    // Brackets inside strings do not count.
    EXPECT_TRUE(JsonLimits::withinDepth(
        std::string(R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"]"})")));
    // The recorder stops walking at the limit instead of recursing without end.
    Json nested = Json::array();
    // Each pass moves the value into a new one-element array, ending with 1,001 levels. Without
    // the move, every pass would copy the whole structure built so far.
    for (int i = 0; i < 1000; ++i) nested = Json::array({std::move(nested)});
    // dump() is part of the check, so the redacted value must also be printable and not merely
    // returned.
    EXPECT_NO_THROW(LogRedaction::redact(nested, true).dump());
}

// Templates are not signed; one answer becomes the core's whole configuration.
TEST(TemplateShape, ListenersStayOnLoopbackOrTheTunAndTheFilledOutboundIsThere) {
    // Every case in the table shares these outbounds, including the shadowsocks entry the check
    // asks for. The verdict can then differ only because of the inbounds.
    const QString ss = QStringLiteral(R"("outbounds":[{"type":"direct"},{"type":"shadowsocks"}])");
    const struct {
        QString inbounds;
        bool ok;
    } cases[] = {
        {R"([{"type":"tun","inet4_address":"172.19.0.1/30"},{"type":"mixed","listen":"127.0.0.1","listen_port":7890}])",
         true},
        {R"([{"type":"mixed","listen":"::1"},{"type":"socks","listen":"localhost"}])", true},
        {R"([])", true},
        {R"([{"type":"mixed","listen":"0.0.0.0","listen_port":7890}])", false},
        {R"([{"type":"mixed","listen":"::"}])", false},
        {R"([{"type":"mixed","listen":"192.168.1.2"}])", false},
        {R"([{"type":"mixed","listen_port":7890}])", false},  // no listen: the core may pick every interface
        {R"([{"type":"http","listen":["127.0.0.1"]}])", false},
        {R"({"type":"tun"})", false},
        {R"(["tun"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inbounds.toStdString());
        // Puts the case in front of the shared part. For [] the text becomes
        // {"inbounds":[],"outbounds":[...]}.
        const QString text = QStringLiteral("{\"inbounds\":") + c.inbounds + QLatin1Char(',') + ss + QLatin1Char('}');
        // problem() returns an empty string for an acceptable template and otherwise the reason,
        // which is printed when the verdict is not the expected one.
        EXPECT_EQ(TemplateCheck::problem(text).isEmpty(), c.ok) << TemplateCheck::problem(text).toStdString();
    }
    // Three faults of shape: no shadowsocks outbound, no outbounds at all, and an array where the
    // template has to be an object.
    EXPECT_FALSE(TemplateCheck::problem(QStringLiteral(R"({"outbounds":[{"type":"direct"}]})")).isEmpty());
    EXPECT_FALSE(TemplateCheck::problem(QStringLiteral(R"({"inbounds":[]})")).isEmpty());
    EXPECT_FALSE(TemplateCheck::problem(QStringLiteral("[1]")).isEmpty());
}

TEST_F(SecurityTest, ATemplateListeningOnAllInterfacesIsNeitherCachedNorUsed) {
    // Apart from its listen address this template is acceptable and has the shadowsocks outbound,
    // so a refusal can only be about the listener.
    const QString bad = QStringLiteral(
        R"({"inbounds":[{"type":"mixed","listen":"0.0.0.0","listen_port":7890}],"outbounds":[{"type":"shadowsocks"}]})");
    const QString shipped = *AssetBundle::loadString(QStringLiteral("assets/json/") + DomainUtils::kSmartTemplate);
    // Before caching: the download is refused and the cache keeps what it had.
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{origin(), origin()});
    // The fault covers just the smart template and has no "times". The global template is served
    // as usual, which lets the test check that one refusal does not stop the other download.
    s_server->setFault({{"path", "/v2/api/rules/windows/smart"}, {"body", bad.toStdString()}});
    LogCapture log;
    runTask(DomainUtils::getRules());
    const FileManager smart(DomainUtils::kSmartTemplate);
    EXPECT_FALSE(QFile::exists(smart.cachePath()));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Domain] template template_windows_smart.json refused: inbound mixed "
                                    "listens beyond loopback")));
    EXPECT_TRUE(QFile::exists(FileManager(DomainUtils::kGlobalTemplate).cachePath()));  // the other one still came

    // At use: a bad cached copy (an older release cached anything) gives way to the shipped one.
    ASSERT_TRUE(runTask(FileManager(DomainUtils::kSmartTemplate).writeData(bad)));
    // The same reader object serves both reads below, with the bad copy written again in between.
    // That gives two refusals of one template, which the log count at the end relies on.
    FileManager reader(DomainUtils::kSmartTemplate);
    EXPECT_EQ(runTask(reader.readTemplate()), shipped);
    EXPECT_TRUE(TemplateCheck::problem(shipped).isEmpty());
    ASSERT_TRUE(runTask(FileManager(DomainUtils::kSmartTemplate).writeData(bad)));
    EXPECT_EQ(runTask(reader.readTemplate()), shipped);
    const QStringList lines = log.lines();
    // The refusal during the download was logged with "[Domain]" in front. Matching from the start
    // of the line leaves that one out and counts only the refusals at reading.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& l) {
                                return l.startsWith(QStringLiteral("template template_windows_smart.json refused"));
                            }),
              1);  // logged once
}

// Every form a secret took past the recorder: by value under an unlisted key, in a query string,
// in a text body, in Proxy-Authorization, in a renewed token; and a header forging a log line.
TEST_F(SecurityTest, TheRecorderPrintsNoCanaryAndNoForgedLine) {
    // The HTTP debug category must be on before the first request. With it off there would be
    // little output to search, and the checks for absence would pass without testing the recorder.
    QLoggingCategory::setFilterRules(QStringLiteral("velunar.http.debug=true"));
    LogCapture log;
    auto& http = HttpUtils::instance();
    StorageUtil::setToken(QStringLiteral("CANARYtok0001"));
    // The same value appears under loginUuid and again inside note. Hiding it by key name alone
    // would leave the second copy readable, so the recorder has to remember the value itself.
    s_server->setFault({{"path", Endpoint::userInfo.toStdString()},
                        {"body", R"({"code":200,"data":{"loginUuid":"CANARYuuid003","note":"again CANARYuuid003"}})"},
                        {"headers", {{"pragma", "CANARYpragma02"}}},
                        {"times", 1}});
    runTask(RequestManager::fetchSystemUserInfo());
    EXPECT_EQ(StorageUtil::token(), QStringLiteral("CANARYpragma02"));
    s_server->setFault({{"path", "/t/text"}, {"body", "token=CANARYtext004"}, {"contentType", "text/plain"}});
    runTask(http.post(QStringLiteral("/t/text")));
    runTask(http.post(origin() + QStringLiteral("/t/query?token=CANARYquery05&x=1")));
    // X-Note holds a line break, which the pipeline refuses, yet the request still has to appear
    // in the log. The check at the end looks for this header in its escaped form.
    runTask(http.request(QStringLiteral("/t/proxy"), Json::object(), Json::object(),
                         {{QStringLiteral("Proxy-Authorization"), QStringLiteral("Basic CANARYproxy06")},
                          {QStringLiteral("X-Note"), QStringLiteral("a\r\nvelunar.http: forged line")}}));
    runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("CANARYpass07")));
    runTask(http.post(QStringLiteral("http://127.0.0.1:1/t/dead?token=CANARYdead08")));  // error path
    // Filter rules apply to the whole process, so they are cleared once the last request has been
    // made.
    QLoggingCategory::setFilterRules(QString());

    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    bool sawEscaped = false;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("CANARY"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
        // Looks for the line break spelled out as the characters \x0d\x0a, and keeps the result
        // once any line has matched.
        sawEscaped = sawEscaped || line.contains(QLatin1String("a\\x0d\\x0avelunar.http: forged line"));
    }
    // Shows that the header was really printed, on one line. Without this, a recorder that dropped
    // the header would pass the loop above as well.
    EXPECT_TRUE(sawEscaped);
}
