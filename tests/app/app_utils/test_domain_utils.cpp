/*
 * Runs DomainUtils::checkDomain() and getRules() against a local test server and checks what ends
 * up in the HTTP client, the stored settings and the template cache. checkDomain() asks a delivery
 * origin for a domain list, turns to a backup origin if that fails, probes the listed candidates
 * through the client-config endpoint and adopts one that confirms. Template downloads may still be
 * running when it returns, so tests poll with spinUntil() before looking at rule requests or
 * files. The bootstrap origins, cache folder and base URL are process-wide state, which the
 * fixture sets before each test.
 */
#include "backend_fixture.h"
#include "log_capture.h"

#include "app/app_utils/domain/domain_utils.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/storage/config_storage.h"
#include "common_utils/network/endpoint.h"

#include <QDir>
#include <QFile>

using testsupport::runTask;
using testsupport::spinUntil;

namespace {

const QString kDead = QStringLiteral("http://127.0.0.1:1");  // nothing listens: connections are refused

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here; tests that care also ask QFile::exists().
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class DomainUtilsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // Keeps downloaded templates inside the test's own folder.
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("cache/json")));
        DomainUtils::setOriginsForTesting(DomainUtils::Origins{origin(), origin()});
        // Cleared so that a base URL seen after checkDomain() was put there by that call.
        HttpUtils::instance().setBaseUrl(QString());
    }
    // Both overrides are static and outlive the fixture object, so they are lifted here or later
    // tests would inherit them.
    void TearDown() override {
        DomainUtils::setOriginsForTesting(std::nullopt);
        FileManager::setCacheDirForTesting(std::nullopt);
    }

    // Counts probes that reached the test server; one sent to kDead is refused and leaves no trace
    // here.
    static size_t clientConfigCalls() { return s_server->requests(Endpoint::clientConfig.toStdString()).size(); }
    static std::vector<std::string> rulePaths() {
        std::vector<std::string> paths;
        for (const auto& r : s_server->requests()) {
            const std::string p = r["path"];
            // rfind() with position 0 can match only at the start, which makes this a prefix test.
            if (p.rfind("/v2/api/rules/", 0) == 0) {
                paths.push_back(p);
                // Checked on each call, so a rule request without its "t" query parameter fails
                // whichever test asks for the paths.
                EXPECT_TRUE(r["query"].contains("t"));
            }
        }
        return paths;
    }
    // True for exactly two recorded requests. It says nothing about files: a request is recorded
    // before its reply can be written to the cache.
    static bool bothTemplatesFetched() { return rulePaths().size() == 2; }
};

TEST_F(DomainUtilsTest, BothBootstrapsUnreachableKeepsTheDefaultOriginAndStoresNothing) {
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{kDead, kDead});
    LogCapture log;
    runTask(DomainUtils::checkDomain());
    EXPECT_EQ(HttpUtils::instance().baseUrl(), StorageUtil::defaultBaseUrl());
    // The default origin is used for this run but not saved, so the key stays absent.
    EXPECT_FALSE(SPUtils::instance().containsKey(StorageUtil::kBaseUrl));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Domain] 尝试 delivery: ") + kDead + QStringLiteral("/v2/api/get_domain")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Domain] delivery 失败，尝试 backup")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Domain] backup 也失败，使用缓存域名")));
}

TEST_F(DomainUtilsTest, FirstCandidateDeadSecondAdoptedWithConfigAndTemplates) {
    // The dead candidate comes first, so adopting the second proves that a refused probe moves on
    // through the list.
    s_server->setDomainList(Json::array({kDead.toStdString(), s_server->origin()}));
    LogCapture log;
    runTask(DomainUtils::checkDomain());

    EXPECT_EQ(StorageUtil::baseUrl(), origin());
    EXPECT_EQ(HttpUtils::instance().baseUrl(), origin());
    EXPECT_TRUE(log.contains(QStringLiteral("[Domain] 域名确认: ") + origin()));
    EXPECT_TRUE(spinUntil([] { return ConfigStorage::lastVersion() == QStringLiteral("2.7.3"); }));
    EXPECT_TRUE(spinUntil([] { return bothTemplatesFetched(); }));
    EXPECT_EQ(rulePaths(), (std::vector<std::string>{"/v2/api/rules/windows/smart", "/v2/api/rules/windows/global"}));
    // The request for the global template is no proof that its file exists yet. As it is fetched
    // after the smart one, its appearance also means that the smart file can be read below.
    EXPECT_TRUE(spinUntil([] { return QFile::exists(FileManager(DomainUtils::kGlobalTemplate).cachePath()); }));
    const Json smart = Json::parse(readFile(FileManager(DomainUtils::kSmartTemplate).cachePath()).toStdString());
    EXPECT_TRUE(smart["outbounds"].is_array());
}

TEST_F(DomainUtilsTest, EmptyAndNonTextEntriesAreSkippedWithoutARequest) {
    // Four unusable entries (empty, number, null, array) precede the real origin. One probe in
    // total shows that they were passed over, not tried and failed.
    Json list = Json::parse(R"(["", 5, null, ["x"]])");
    list.push_back(s_server->origin());
    s_server->setDomainList(list);
    runTask(DomainUtils::checkDomain());
    EXPECT_EQ(clientConfigCalls(), 1u);
    EXPECT_EQ(StorageUtil::baseUrl(), origin());
    // Lets the background template requests arrive before the fixture is torn down; the outcome is
    // not asserted.
    spinUntil([] { return bothTemplatesFetched(); });
}

TEST_F(DomainUtilsTest, AConfirmingReplyWithoutAConfigObjectSavesNoConfig) {
    // Data is a string, absent, then an array. Code 200 is enough to confirm the origin in all
    // three cases, but only an object may be saved as config.
    for (const char* body :
         {R"({"code":200,"msg":"ok","data":"text"})", R"({"code":200,"msg":"ok"})", R"({"code":200,"data":[1,2]})"}) {
        SCOPED_TRACE(body);
        // Without this, the origin adopted in the previous round would satisfy the baseUrl() check
        // by itself.
        runTask(SPUtils::instance().remove(StorageUtil::kBaseUrl));
        s_server->reset();
        s_server->setFault({{"path", Endpoint::clientConfig.toStdString()}, {"body", body}});
        runTask(DomainUtils::checkDomain());
        EXPECT_EQ(StorageUtil::baseUrl(), origin());
        EXPECT_FALSE(SPUtils::instance().containsKey(StorageUtil::kConfig));
        spinUntil([] { return bothTemplatesFetched(); });
    }
}

TEST_F(DomainUtilsTest, FailedProbesFallBackToTheStoredOrigin) {
    const QString stored = QStringLiteral("http://127.0.0.1:2");
    StorageUtil::setBaseUrl(stored);
    // The server hands out its own origin as candidate, but the probe gets 404. The stored origin
    // then stays in force without being contacted, and no templates are requested.
    s_server->setFault({{"path", Endpoint::clientConfig.toStdString()}, {"status", 404}});
    runTask(DomainUtils::checkDomain());
    EXPECT_EQ(HttpUtils::instance().baseUrl(), stored);
    EXPECT_EQ(StorageUtil::baseUrl(), stored);
    EXPECT_EQ(clientConfigCalls(), 1u);
    EXPECT_TRUE(rulePaths().empty());
}

// The backup is for a delivery origin that fails, not for one that answers with nothing to offer.
// With an empty list there is no candidate to probe, and the default origin is used.
TEST_F(DomainUtilsTest, ADeliveryAnswerWithoutAListDoesNotTryTheBackup) {
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{origin(), kDead});
    s_server->setFault({{"path", "/v2/api/get_domain"}, {"body", R"({"code":200,"msg":"ok","domain_list":[]})"}});
    LogCapture log;
    runTask(DomainUtils::checkDomain());
    EXPECT_FALSE(log.contains(QStringLiteral("[Domain] delivery 失败，尝试 backup")));
    EXPECT_EQ(HttpUtils::instance().baseUrl(), StorageUtil::defaultBaseUrl());
    EXPECT_EQ(clientConfigCalls(), 0u);
}

TEST_F(DomainUtilsTest, DeliveryFailingCodeFallsThroughToTheBackup) {
    // Here delivery fails by refusing the connection, and the list comes from the backup.
    DomainUtils::setOriginsForTesting(DomainUtils::Origins{kDead, origin()});
    LogCapture log;
    runTask(DomainUtils::checkDomain());
    EXPECT_TRUE(log.contains(QStringLiteral("[Domain] delivery 失败，尝试 backup")));
    EXPECT_EQ(StorageUtil::baseUrl(), origin());
    spinUntil([] { return bothTemplatesFetched(); });
}

TEST_F(DomainUtilsTest, RuleDownloadGoesOnAfter404AndStopsAt503) {
    const QString smartPath = FileManager(DomainUtils::kSmartTemplate).cachePath();
    const QString globalPath = FileManager(DomainUtils::kGlobalTemplate).cachePath();
    // An older cached copy is planted first, to show that a failed download leaves it untouched.
    ASSERT_TRUE(runTask(FileManager(DomainUtils::kSmartTemplate).writeData(QStringLiteral("{\"old\":1}"))));

    // A 404 concerns this template alone: the smart copy stays as it was and the loop still
    // fetches the global one.
    s_server->setFault({{"path", "/v2/api/rules/windows/smart"}, {"status", 404}, {"times", 1}});
    runTask(DomainUtils::getRules());
    EXPECT_EQ(readFile(smartPath), QStringLiteral("{\"old\":1}"));
    EXPECT_TRUE(QFile::exists(globalPath));
    EXPECT_EQ(rulePaths().size(), 2u);

    s_server->reset();
    // Removed so that the file, if present after the second run, could only come from that run.
    QFile::remove(globalPath);
    s_server->setFault({{"path", "/v2/api/rules/windows/smart"}, {"status", 503}, {"times", 1}});
    runTask(DomainUtils::getRules());
    EXPECT_EQ(readFile(smartPath), QStringLiteral("{\"old\":1}"));
    EXPECT_FALSE(QFile::exists(globalPath));
    EXPECT_EQ(rulePaths(), std::vector<std::string>{"/v2/api/rules/windows/smart"});  // not retried, loop ended
}

TEST_F(DomainUtilsTest, TemplatesAreWrittenAsTheServerOrderedThem) {
    // The keys are deliberately unsorted (z before outbounds, y before b). Passing the text
    // through an object that sorts its keys, as QJsonObject does, would change it and fail the
    // comparison.
    const char* body = R"({"z":1,"outbounds":[{"type":"shadowsocks","y":2,"b":3}]})";
    s_server->setFault({{"path", "/v2/api/rules/windows/smart"}, {"body", body}});
    runTask(DomainUtils::getRules());
    EXPECT_EQ(readFile(FileManager(DomainUtils::kSmartTemplate).cachePath()), QString::fromUtf8(body));
}
