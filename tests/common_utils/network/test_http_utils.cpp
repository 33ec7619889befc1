/*
 * Sends requests through HttpUtils to a local development server and checks what comes back as a
 * ResResult or HttpError. A test first plants a fault for a path, then lets runTask drive the
 * request coroutine to its end, and finally compares the result, often with the number of requests
 * the server saw. Planted faults and recorded requests live in the server, so the order of
 * setFault, reset and the calls matters. Small interceptors expose the order of the chain. The TLS
 * test starts a server of its own, and the log redaction test works on plain values without one.
 */
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"

#include "tests/support/devserver_suite.h"
#include "tests/support/run_task.h"

#include <QSslCertificate>

#include <gtest/gtest.h>

using testsupport::runTask;
using namespace std::chrono_literals;

namespace {

// Two delays mean two retries, so a call that keeps failing is attempted three times. They last
// milliseconds to keep the tests quick.
HttpOptions fastOptions() {
    HttpOptions o;
    o.retryDelays = {10ms, 20ms};
    return o;
}

// Notes the order in which the chain's steps run.
class Recorder final : public Interceptor {
public:
    Recorder(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    QCoro::Task<void> onRequest(HttpRequest&) override {
        m_log->push_back(m_name + ":request");
        co_return;
    }
    QCoro::Task<void> onReply(const HttpRequest&, HttpReply&) override {
        m_log->push_back(m_name + ":reply");
        co_return;
    }
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest&, HttpError&) override {
        m_log->push_back(m_name + ":error");
        // Returning nothing offers no reply in place of the error, so the error stands and goes on
        // to the next interceptor.
        co_return std::nullopt;
    }

private:
    // Borrowed, and shared by all recorders of one client. The vector must outlive the HttpUtils
    // that owns them, so the tests declare it first.
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Fails in the request step, before anything is sent.
class Throwing final : public Interceptor {
public:
    QCoro::Task<void> onRequest(HttpRequest&) override {
        throw std::runtime_error("no key");
        // Never reached, but it makes the function a coroutine. The exception is then kept in the
        // task and appears when the task is awaited, instead of leaving the call itself.
        co_return;
    }
};

class HttpUtilsTest : public testsupport::DevServerSuite {
protected:
    static QString origin() { return QString::fromStdString(s_server->origin()); }
    // Counts what reached the server, which shows retries that the final result hides.
    static size_t hits(const std::string& path) { return s_server->requests(path).size(); }
};

}  // namespace

TEST_F(HttpUtilsTest, RepliesBecomeResultsByTheEnvelopeRules) {
    struct Case {
        const char* body;
        const char* contentType;
        int status;
        bool success;
        int code;
        const char* msg;
    };
    // The first two bodies differ only in their code: 500 fails and puts the error code in front
    // of the message, while 200 succeeds and leaves the message alone.
    const Case cases[] = {
        {R"({"code":500,"msg":"Busy","errorCode":7})", "application/json", 200, false, 500, "[7] Busy"},
        {R"({"code":200,"msg":"Busy","errorCode":7})", "application/json", 200, true, 200, "Busy"},
        {"OK", "text/plain", 200, true, 200, ""},
        {R"({"code":200})", "text/plain", 200, true, 200, ""},  // not JSON content: the text itself
        {"", "application/json", 204, false, 0, ""},  // an empty reply is a failure, whatever its 2xx status
        {R"({"code":"200"})", "application/json", 200, false, 0, ""},  // wrong-typed code: a failure
    };
    HttpUtils http(fastOptions());
    http.setBaseUrl(origin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The newest fault for a path answers first, so each case overrides the one before it.
        s_server->setFault(
            {{"path", "/t/envelope"}, {"status", c.status}, {"body", c.body}, {"contentType", c.contentType}});
        const ResResult r = runTask(http.post(QStringLiteral("/t/envelope"), Json::object()));
        EXPECT_EQ(r.isSuccess(), c.success);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.msg(), QString::fromUtf8(c.msg));
    }
}

TEST_F(HttpUtilsTest, WhatIsRetried) {
    struct Case {
        const char* name;
        Json fault;
        // The first attempt plus the retries, so 3 means both delays were used and 1 means no
        // retry.
        size_t attempts;
    };
    const Case cases[] = {
        {"503 is retried twice", {{"status", 503}}, 3},
        {"499 is retried", {{"status", 499}}, 3},
        {"HTTP 401 is not retried", {{"status", 401}}, 1},
        {"404 is not retried", {{"status", 404}}, 1},
        {"malformed JSON is not retried", {{"malformed", true}}, 1},
        {"a dropped connection is retried", {{"drop", true}}, 3},
    };
    HttpUtils http(fastOptions());
    http.setBaseUrl(origin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the earlier requests and faults; all cases share one path, so the counts would
        // otherwise add up.
        s_server->reset();
        // The table is const, so the path is added to a copy.
        Json fault = c.fault;
        fault["path"] = "/t/retry";
        s_server->setFault(fault);
        const ResResult r = runTask(http.post(QStringLiteral("/t/retry")));
        EXPECT_TRUE(r.isFailure());
        // Each case fails in the end, so only the count tells a retried failure from one given up
        // at once.
        EXPECT_EQ(hits("/t/retry"), c.attempts);
    }
}

TEST_F(HttpUtilsTest, ARetryThatGetsThroughCompletesTheCall) {
    HttpUtils http(fastOptions());
    http.setBaseUrl(origin());
    s_server->setFault({{"path", "/t/flaky"}, {"body", R"({"code":200,"msg":"fine"})"}});
    // Planted last, so it answers first, and only twice. Attempts one and two get 502, then the
    // fault above answers the third, the last one the two delays allow.
    s_server->setFault({{"path", "/t/flaky"}, {"status", 502}, {"times", 2}});
    const ResResult r = runTask(http.post(QStringLiteral("/t/flaky")));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.msg(), QStringLiteral("fine"));
    EXPECT_EQ(hits("/t/flaky"), 3u);
}

TEST_F(HttpUtilsTest, ChainOrderForRepliesAndErrors) {
    std::vector<std::string> log;
    HttpOptions options = fastOptions();
    // With retries off, each post leaves exactly one pass through the chain in the log.
    options.retry = false;
    HttpUtils http(options);
    http.setBaseUrl(origin());
    http.setInterceptors(std::make_unique<Recorder>(&log, "a"));
    // Despite its name, setInterceptors adds to the chain: "a" stays and runs first.
    http.setInterceptors(std::make_unique<Recorder>(&log, "b"));

    s_server->setFault({{"path", "/t/order"}, {"body", "{}"}});
    runTask(http.post(QStringLiteral("/t/order")));
    // Replies pass through the chain in the same order as requests, not in reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"a:request", "b:request", "a:reply", "b:reply"}));

    log.clear();
    s_server->setFault({{"path", "/t/order"}, {"status", 500}});
    runTask(http.post(QStringLiteral("/t/order")));
    // An error status goes to the error steps and skips the reply steps.
    EXPECT_EQ(log, (std::vector<std::string>{"a:request", "b:request", "a:error", "b:error"}));
}

TEST_F(HttpUtilsTest, AnInterceptorThatThrowsGivesAFailureAfterTheRetries) {
    std::vector<std::string> log;
    HttpUtils http(fastOptions());
    http.setBaseUrl(origin());
    http.setInterceptors(std::make_unique<Throwing>());
    http.setInterceptors(std::make_unique<Recorder>(&log, "after"));
    const ResResult r = runTask(http.post(QStringLiteral("/t/never")));
    EXPECT_TRUE(r.isFailure());
    // The exception comes before sending, so none of the attempts reaches the server.
    EXPECT_EQ(hits("/t/never"), 0u);
    // Every attempt's error runs through every error step, the original's last.
    EXPECT_EQ(std::count(log.begin(), log.end(), "after:error"), 3);
}

TEST_F(HttpUtilsTest, AbsoluteUrlsBypassTheOrigin) {
    HttpUtils http(fastOptions());
    http.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));  // nothing listens there
    s_server->setFault({{"path", "/t/abs"}, {"body", R"({"code":200})"}});
    // Success is possible only if the full URL is used as it stands, since the base address leads
    // nowhere.
    EXPECT_TRUE(runTask(http.post(origin() + QStringLiteral("/t/abs"))).isSuccess());
}

TEST_F(HttpUtilsTest, SlowRepliesTimeOut) {
    HttpOptions options = fastOptions();
    options.retry = false;
    // All three limits are far below the server's delay of 2000 ms. Connecting and sending to a
    // local server are quick, so it is the wait for the reply that runs out.
    options.connectTimeout = options.sendTimeout = options.receiveTimeout = 300ms;
    HttpUtils http(options);
    http.setBaseUrl(origin());
    s_server->setFault({{"path", "/t/slow"}, {"delayMs", 2000}, {"body", "{}"}});
    // request() hands back either the reply or the HttpError. post() would fold the error into a
    // ResResult, where this test could not read its type.
    const auto outcome = runTask(http.request(QStringLiteral("/t/slow"), std::nullopt, Json::object()));
    ASSERT_TRUE(std::holds_alternative<HttpError>(outcome));
    EXPECT_EQ(std::get<HttpError>(outcome).type, HttpError::Type::ReceiveTimeout);
}

TEST(HttpUtilsTls, ServerCertificateMustBeTrusted) {
    DevServerProcess server({.tls = true});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // Finding the prefix at position 0 means that the origin starts with it, so the rest really
    // runs over TLS.
    ASSERT_EQ(server.origin().rfind("https://", 0), 0u);
    server.setFault({{"path", "/t/tls"}, {"body", R"({"code":200})"}});

    HttpOptions untrusted = fastOptions();
    untrusted.retry = false;
    HttpUtils plain(untrusted);
    plain.setBaseUrl(QString::fromStdString(server.origin()));
    const auto refused = runTask(plain.request(QStringLiteral("/t/tls"), std::nullopt, Json::object()));
    ASSERT_TRUE(std::holds_alternative<HttpError>(refused));
    EXPECT_EQ(std::get<HttpError>(refused).type, HttpError::Type::BadCertificate);

    // A copy that differs only in the added authority, so that alone explains why the same server
    // is now accepted.
    HttpOptions trusting = untrusted;
    trusting.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(DevServerProcess::testCaPath()));
    // fromPath() gives an empty list when it finds no certificate, which would otherwise show up
    // only as a refused connection.
    ASSERT_EQ(trusting.extraCaCertificates.size(), 1);
    HttpUtils withCa(trusting);
    withCa.setBaseUrl(QString::fromStdString(server.origin()));
    EXPECT_TRUE(runTask(withCa.post(QStringLiteral("/t/tls"))).isSuccess());
}

TEST(LogRedaction, SecretsNeverReachTheLog) {
    Json params = Json::parse(R"({"username":"demo","password":"hunter22","code":"123456","otp":"9999",
        "countrycode":"86","redeem_code":"VL-1","nested":{"token":"t0k"},"passwd":"x"})");
    // The flag marks request parameters, where "code" is a secret the user typed. The nested token
    // shows that inner objects are covered too.
    const std::string out = LogRedaction::redact(params, true).dump();
    // The x is searched for with its quotes, because a single letter could turn up elsewhere in
    // the output.
    for (const char* secret : {"hunter22", "123456", "9999", "VL-1", "t0k", "\"x\""}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    }
    // "countrycode" contains the word code but stays readable, so not every name with that word in
    // it is masked.
    EXPECT_NE(out.find("\"86\""), std::string::npos);
    EXPECT_NE(out.find("\"demo\""), std::string::npos);

    // In replies the envelope's code stays readable; the tunnel password does not.
    const std::string reply =
        LogRedaction::redact(Json::parse(R"({"code":200,"data":{"uuid":"secret-uuid","email":"a@b"}})"), false).dump();
    EXPECT_NE(reply.find("\"code\":200"), std::string::npos);
    EXPECT_EQ(reply.find("secret-uuid"), std::string::npos);

    const QString headers = LogRedaction::headersText({{QStringLiteral("Authorization"), QStringLiteral("tok-abc")},
                                                       {QStringLiteral("pragma"), QStringLiteral("tok-new")},
                                                       {QStringLiteral("platform"), QStringLiteral("windows")}});
    EXPECT_FALSE(headers.contains(QLatin1String("tok-")));
    EXPECT_TRUE(headers.contains(QLatin1String("windows")));
}
