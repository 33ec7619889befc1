// Every call of the catalogue through the real pipeline against each fault the service can
// show: the caller always gets a failure (never success, never a crash), the loading
// overlay is closed, and neither the token nor a password reaches the log.
#include "backend_fixture.h"
#include "catalogue_cases.h"
#include "log_capture.h"

using testsupport::runTask;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("tok-SECRET-4d1f");
const QString kPassword = QStringLiteral("pw-SECRET-77aa");

struct Fault {
    const char* name;
    Json fault;  // a devserver switch, on every path
};

}  // namespace

class CatalogueFaultsTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        m_defaults = HttpUtils::instance().options();
        // Short limits, so a slow service fails the call quickly and the retries stay cheap.
        HttpOptions quick = m_defaults;
        quick.connectTimeout = quick.sendTimeout = quick.receiveTimeout = 150ms;
        quick.retryDelays = {10ms, 10ms};
        HttpUtils::instance().setOptions(quick);
    }
    void TearDown() override {
        HttpUtils::instance().setOptions(m_defaults);
        s_server->clearFaults();
    }
    HttpOptions m_defaults;
};

TEST_F(CatalogueFaultsTest, EveryCallFailsCleanlyOnEveryFault) {
    const Fault faults[] = {
        {"status 500", {{"status", 500}}},
        {"status 401", {{"status", 401}}},
        {"delay past the time limit", {{"delayMs", 600}}},
        {"malformed body", {{"malformed", true}}},
        {"body of the wrong JSON kinds", {{"body", R"({"code":"200","msg":["x"],"errorCode":{},"data":7})"}}},
        {"dropped connection", {{"drop", true}}},
        {"empty 200", {{"status", 200}, {"body", ""}}},
    };
    const auto cases = catalogueCases(kPassword);
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        s_server->clearFaults();
        Json fault = f.fault;
        fault["path"] = "*";
        fault["times"] = -1;
        s_server->setFault(fault);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.function);
            // Signed in, so the token travels on every request.
            StorageUtil::setToken(kToken);
            overlay()->reset();
            LogCapture log;
            const ResResult r = runTask(c.call());
            EXPECT_TRUE(r.isFailure());
            EXPECT_FALSE(r.isSuccess());
            EXPECT_FALSE(overlay()->shown) << "the loading overlay stayed open";
            for (const QString& line : log.lines()) {
                EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
                EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
            }
        }
    }
}
