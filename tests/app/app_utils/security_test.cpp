// Outside input that must not steer the client: link values that would become headers,
// tokens from the wrong replies, origins and redirects, templates, nesting, recorder leaks.
#include "backend_fixture.h"
#include "log_capture.h"

#include "app/main/deep_link_handler.h"
#include "common_utils/network/endpoint.h"
#include "common_utils/network/input_checks.h"
#include "common_utils/network/request_manager.h"

using testsupport::runTask;

namespace {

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

class SecurityTest : public BackendTest {};

// The reproduction: a link whose gid carries CR/LF plus a header used to break every later call
// or reach the server as a header of its own.
TEST_F(SecurityTest, AnInjectedLinkValueNeverReachesTheWire) {
    const std::string path = Endpoint::freeTrialTime.toStdString();
    for (const char* link : {"velunar://open?gid=x%0D%0AContent-Length:%200&twclid=tw-1&token=tok-1",
                             "velunar://open?gid=x%0D%0AX-Injected:%20yes&twclid=tw-1&token=tok-1",
                             "velunar://open?bd_vid=x%0AX-Injected:%20yes&twclid=tw-1&token=tok-1",
                             "velunar://open?twclid=tw-1&gid=g-1&token=t%0D%0AX-Injected:%20yes"}) {
        SCOPED_TRACE(link);
        s_server->clearRequests();
        for (const QString& key : {StorageUtil::kGid, StorageUtil::kBdVid, StorageUtil::kTwclid, StorageUtil::kToken}) {
            runTask(SPUtils::instance().remove(key));
        }
        DeepLinkHandler h(storeActions());
        h.handle(QString::fromUtf8(link));
        EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());
        EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());  // the next one too
        const auto requests = s_server->requests(path);
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) {
            const Json& headers = r["headers"];
            SCOPED_TRACE(headers.dump());
            EXPECT_FALSE(headers.contains("X-Injected"));
            EXPECT_EQ(headers["x-twclid"], "tw-1");  // the rest of the link applied
            for (const auto& [name, value] : headers.items()) {
                EXPECT_EQ(value.get<std::string>().find_first_of("\r\n"), std::string::npos) << name;
            }
        }
    }
}

TEST_F(SecurityTest, ThePipelineRefusesAControlCharacterInAnyHeader) {
    auto& http = HttpUtils::instance();
    for (const auto& [name, value] : std::vector<std::pair<QString, QString>>{
             {"X-Test", "a\r\nX-Injected: yes"}, {"X-Test", QString(QChar(0))}, {"X-Test", "a\tb"},
             {"X-Te\nst", "v"}, {"X Test", "v"}}) {
        const HttpOutcome out =
            runTask(http.request(Endpoint::freeTrialTime, Json::object(), Json::object(), {{name, value}}));
        ASSERT_TRUE(std::holds_alternative<HttpError>(out));
        EXPECT_EQ(std::get<HttpError>(out).type, HttpError::Type::Format);
    }
    EXPECT_TRUE(s_server->requests(Endpoint::freeTrialTime.toStdString()).empty());
    // A value stored before links were checked is left out instead of failing every call.
    runTask(SPUtils::instance().putString(StorageUtil::kGid, QStringLiteral("x\r\nX-Injected: yes")));
    EXPECT_TRUE(runTask(RequestManager::getFreeTrialTime()).isSuccess());
    const auto requests = s_server->requests(Endpoint::freeTrialTime.toStdString());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("x-gid"));
}
