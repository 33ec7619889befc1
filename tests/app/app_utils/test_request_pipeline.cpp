/*
 * Sends RequestManager calls through the whole client pipeline to a test server that records the
 * decrypted parameters and headers. The tests follow a call from its signed body and identity
 * headers through retries to the reply, which may renew the token, end the session or close the
 * loading overlay. Token, user record, overlay and asset root are shared between calls, so the
 * order in which a test sets them and sends requests matters. RequestManager calls return tasks:
 * runTask() waits for one, while a task kept in a variable stays in flight as other calls run.
 */
#include "backend_fixture.h"
#include "catalogue_cases.h"
#include "tests/support/build_paths.h"

#include "common_utils/network/endpoint.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/package_utils.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

using testsupport::runTask;
using testsupport::spinUntil;

class RequestPipelineTest : public BackendTest {};

TEST_F(RequestPipelineTest, EveryCallPostsItsFieldsInOrderToItsPath) {
    const auto cases = catalogueCases();
    EXPECT_EQ(Endpoint::userInfo, QStringLiteral("/v4/api/system/system_user_info"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Both records are cleared per case, so the single request and the overlay count below
        // belong to this call alone.
        s_server->clearRequests();
        overlay()->reset();
        runTask(c.call());
        const auto received = paramsOf(c.path.toStdString());
        ASSERT_EQ(received.size(), 1u);
        Json fields = Json::object();
        int i = 0;
        for (const auto& [k, v] : received[0].items()) {
            // The first three entries are nonce, fingerprint and timestamp, which vary per
            // request; the call's own fields start at index 3.
            if (i++ >= 3) {
                fields[k] = v;
            }
        }
        // Comparing the dumped text makes the order and JSON type of the fields count, not just
        // their values.
        EXPECT_EQ(fields.dump(), c.fields.dump());
        EXPECT_EQ(overlay()->shows, c.quiet ? 0 : 1);
        EXPECT_FALSE(overlay()->shown);  // closed by the reply
    }
}

// Looks at the outer body as well as its decrypted content. The nonce and the fingerprint carry
// the same value, and the call's own field comes after the timestamp.
TEST_F(RequestPipelineTest, BodyIsOnlyTheSignatureWithNonceFingerprintTimestampFirst) {
    runTask(RequestManager::readAnnouncement(QStringLiteral("42")));
    const auto requests = s_server->requests(Endpoint::announcementRead.toStdString());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["signature"], "ok");
    const Json params = requests[0]["params"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : params.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"nonce", "fingerprint", "timestamp", "announcement_id"}));
    EXPECT_EQ(params["nonce"], params["fingerprint"]);
}

TEST_F(RequestPipelineTest, IdentityHeadersAndTokenGoOnEveryRequest) {
    StorageUtil::setGid(QStringLiteral("g-1"));
    runTask(RequestManager::getFreeTrialTime());
    StorageUtil::setToken(QStringLiteral("tok-1"));
    // An emptied value must drop its header altogether, so the second request carries the token
    // and x-twclid but no x-gid.
    StorageUtil::setGid(QString());
    StorageUtil::setTwclid(QStringLiteral("tw-1"));
    runTask(RequestManager::getFreeTrialTime());

    const auto requests = s_server->requests(Endpoint::freeTrialTime.toStdString());
    ASSERT_EQ(requests.size(), 2u);
    Json first = requests[0]["headers"];
    Json second = requests[1]["headers"];
    SCOPED_TRACE(first.dump());
    EXPECT_EQ(first["platform"], "windows");
    EXPECT_EQ(first["promotion"], "1");
    EXPECT_EQ(first["deviceId"], "test-device-1");
    EXPECT_EQ(first["model"], "test-model");
    EXPECT_EQ(first["systemVersion"], "Test OS 1");
    EXPECT_EQ(first["os"], "windows");
    EXPECT_EQ(first["language"], "en");
    EXPECT_EQ(first["appVersion"], PackageUtils::version().toStdString());
    EXPECT_EQ(first["x-gid"], "g-1");
    EXPECT_FALSE(first.contains("Authorization"));
    EXPECT_FALSE(first.contains("x-twclid"));
    EXPECT_EQ(second["Authorization"], "tok-1");
    EXPECT_EQ(second["x-twclid"], "tw-1");
    EXPECT_FALSE(second.contains("x-gid"));
}

TEST_F(RequestPipelineTest, ARetriedCallIsEncryptedAgainWithANewNonce) {
    const std::string path = Endpoint::announcementRead.toStdString();
    // Only the first attempt gets 503, so one call produces two recorded requests. Their nonces
    // must differ, which shows that the body was built anew and not resent.
    s_server->setFault({{"path", path}, {"status", 503}, {"times", 1}});
    runTask(RequestManager::readAnnouncement(QStringLiteral("7")));
    const auto params = paramsOf(path);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_NE(params[0]["nonce"], params[1]["nonce"]);
    // Both carry the plain parameters (not the first attempt's encrypted body).
    EXPECT_EQ(fieldKeys(params[1]), std::vector<std::string>{"announcement_id"});
    EXPECT_EQ(params[1]["announcement_id"], "7");
}

TEST_F(RequestPipelineTest, PragmaRenewsTheTokenEvenOnAFailingCode) {
    s_server->setFault({{"path", Endpoint::node.toStdString()},
                        {"body", R"({"code":500,"msg":"Busy","errorCode":7})"},
                        {"headers", {{"pragma", "tok-renewed"}}}});
    const ResResult r = runTask(RequestManager::fetchNodeList());
    EXPECT_FALSE(r.isSuccess());
    EXPECT_EQ(r.msg(), QStringLiteral("[7] Busy"));
    EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-renewed"));
}

TEST_F(RequestPipelineTest, BodyCode401SignsOutButHttp401DoesNot) {
    const std::string path = Endpoint::userInfo.toStdString();
    StorageUtil::setToken(QStringLiteral("tok-1"));
    runTask(SPUtils::instance().putString(StorageUtil::kUserInfo, QStringLiteral(R"({"id":1})")));

    // An HTTP status of 401 is a plain failure and leaves the session alone; the next reply
    // carries 401 as the code in its body, and that one signs the user out.
    s_server->setFault({{"path", path}, {"status", 401}, {"times", 1}});
    EXPECT_TRUE(runTask(RequestManager::fetchSystemUserInfo()).isFailure());
    EXPECT_EQ(s_server->requests(path).size(), 1u);  // not retried
    EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-1"));

    s_server->setFault({{"path", path}, {"body", R"({"code":401,"msg":"Please sign in again"})"}, {"times", 1}});
    const ResResult r = runTask(RequestManager::fetchSystemUserInfo());
    EXPECT_EQ(r.code(), 401);  // the caller still gets its result
    // Removal of the user record may finish after the caller has its result, hence the polling.
    EXPECT_TRUE(spinUntil([] { return !SPUtils::instance().containsKey(StorageUtil::kUserInfo); }));
    EXPECT_EQ(StorageUtil::token(), QString());
}

// A late 401 speaks of the session its request carried: one sent signed out, or under a token
// that has since been replaced, must not end the session signed in meanwhile.
TEST_F(RequestPipelineTest, ALate401ForAnEarlierSessionLeavesTheNewSessionSignedIn) {
    const std::string path = Endpoint::userInfo.toStdString();
    for (const QString& before : {QString(), QStringLiteral("tok-old")}) {
        StorageUtil::setToken(before);
        // The delay holds the reply back long enough for the token to be replaced while the
        // request is under way.
        s_server->setFault({{"path", path},
                            {"body", R"({"code":401,"msg":"Please sign in again"})"},
                            {"delayMs", 500},
                            {"times", 1}});
        // The call starts at once, before it is awaited, so it goes out under the earlier session.
        // Awaiting it here would bring the 401 in before the new sign-in.
        auto late = RequestManager::fetchSystemUserInfo();
        // Signed in while the reply is on its way.
        StorageUtil::setToken(QStringLiteral("tok-new"));
        runTask(SPUtils::instance().putString(StorageUtil::kUserInfo, QStringLiteral(R"({"id":1})")));
        EXPECT_EQ(runTask(std::move(late)).code(), 401) << before.toStdString();
        // Sign-out can trail the result, so the checks wait a little; otherwise a wrongly started
        // one could go unnoticed.
        testsupport::spin(std::chrono::milliseconds(100));
        EXPECT_EQ(StorageUtil::token(), QStringLiteral("tok-new")) << before.toStdString();
        EXPECT_TRUE(SPUtils::instance().containsKey(StorageUtil::kUserInfo)) << before.toStdString();
    }
}

TEST_F(RequestPipelineTest, AQuietReplyClosesAnotherCallsOverlay) {
    // The 800 ms delay makes the quiet call finish first, while the overlay of the slow one is
    // still up.
    s_server->setFault({{"path", Endpoint::shop.toStdString()}, {"delayMs", 800}});
    auto slow = RequestManager::paymentShop();  // shows the overlay, answers late
    EXPECT_EQ(overlay()->shows, 1);
    ASSERT_TRUE(overlay()->shown);
    runTask(RequestManager::getFreeTrialTime());  // quiet
    EXPECT_EQ(overlay()->shows, 1);
    // The overlay is not tied to the call that opened it: a reply closes whatever is shown, even
    // when its own call showed nothing.
    EXPECT_FALSE(overlay()->shown);
    EXPECT_EQ(overlay()->dismissals, 1);
    runTask(std::move(slow));
    EXPECT_EQ(overlay()->dismissals, 1);  // nothing left to close
}

TEST_F(RequestPipelineTest, SignInHandsOutATokenAndTheUserRecordFollows) {
    const ResResult login = runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("demo1234")));
    ASSERT_TRUE(login.isSuccess()) << login.msg().toStdString();
    EXPECT_FALSE(StorageUtil::token().isEmpty());
    // Relies on the token that the login has just stored; the test never passes it on itself.
    const ResResult info = runTask(RequestManager::fetchSystemUserInfo());
    ASSERT_TRUE(info.isSuccess());
    EXPECT_EQ(info.payload()["username"], "demo");

    // A refused login must still bring a message that can be shown to the user.
    const ResResult wrong = runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("nope")));
    EXPECT_FALSE(wrong.isSuccess());
    EXPECT_FALSE(wrong.msg().isEmpty());
}

TEST_F(RequestPipelineTest, AMissingPublicKeyFailsTheCall) {
    AssetBundle::setRoot(m_dir.path());  // holds no key
    const ResResult r = runTask(RequestManager::getFreeTrialTime());
    // The asset root is static, so it is put back before the checks and later tests find the key
    // again.
    AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
    EXPECT_TRUE(r.isFailure());
    EXPECT_EQ(r.msg(), QString());
    // The call fails while its body is being prepared, so nothing reaches the server, and the
    // result has an empty message.
    EXPECT_TRUE(s_server->requests(Endpoint::freeTrialTime.toStdString()).empty());
}

TEST_F(RequestPipelineTest, MalformedAndWrongTypedRepliesNeverCrash) {
    const std::string path = Endpoint::node.toStdString();
    // The bodies give code and msg as containers, a null msg with a fractional errorCode, an array
    // at top level, a bare string, and 401 as a floating-point number. Their results are
    // discarded: getting through the loop is the test.
    for (const char* body : {R"({"code":[],"msg":{}})", R"({"code":200,"msg":null,"errorCode":1.5})",
                             R"([{"code":401}])", "\"just text\"", R"({"code":401.0})"}) {
        SCOPED_TRACE(body);
        s_server->setFault({{"path", path}, {"body", body}, {"times", 1}});
        (void)runTask(RequestManager::fetchNodeList());
    }
    // Unlike the bodies above, this reply has a required outcome: the call must report failure.
    s_server->setFault({{"path", path}, {"malformed", true}, {"times", 1}});
    EXPECT_TRUE(runTask(RequestManager::fetchNodeList()).isFailure());
}

TEST_F(RequestPipelineTest, TheEmptyChannelHeaderGoesOutOnTheWire) {
    // The devserver's HTTP library drops empty headers, so look at the raw request.
    QTcpServer server;
    // Without a port argument the system picks a free one, which is read back for the base URL
    // below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray raw;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&raw, socket] {
            raw += socket->readAll();
            // Headers and body may arrive in separate reads, so the reply waits until the blank
            // line and the body's signature field have both been seen. Answering earlier could
            // close the connection on a half-sent request.
            if (raw.contains("\r\n\r\n") && raw.contains("signature")) {
                // Content-Length must match the body exactly: {"code":200} is 12 bytes and the
                // newline makes 13.
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
                    "Connection: close\r\n\r\n{\"code\":200}\n");
                socket->disconnectFromHost();
            }
        });
    });
    HttpUtils::instance().setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());
    // The line break right after the colon and space shows that the header is present with an
    // empty value, not left out.
    EXPECT_TRUE(raw.contains("\r\nchannel: \r\n")) << raw.toStdString();
}
