#pragma once
// A devserver on loopback, fresh preferences in a temp folder, and the process-wide request
// pipeline with the start-up chain (loading overlay recorded instead of drawn).

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "tests/support/build_paths.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Counts calls and keeps the visible state apart from them, so a test can tell one show from
// several. Dismissing finishes without suspending and counts even when nothing is shown.
class RecordingOverlay final : public LoadingDisplay {
public:
    void showLoading() override {
        ++shows;
        shown = true;
    }
    bool anyOverlayShown() const override { return shown; }
    QCoro::Task<void> dismissLoading() override {
        ++dismissals;
        shown = false;
        co_return;
    }
    void reset() {
        shows = dismissals = 0;
        shown = false;
    }

    int shows = 0;
    int dismissals = 0;
    bool shown = false;
};

class BackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        testsupport::chainClientOnce({.loading = overlay(), .log = true});
        // Fixes the language answer, so results do not depend on the machine's locale.
        StorageUtil::setSimplifiedChineseHook([] { return false; });
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        s_server->reset();
        // Needs the running server's origin, so the suite set-up must have succeeded.
        testsupport::freshClient(m_dir, s_server->origin());
        overlay()->reset();
        AppDevice::deviceId = QStringLiteral("test-device-1");
        AppDevice::model = QStringLiteral("test-model");
        AppDevice::systemVersion = QStringLiteral("Test OS 1");
        AppDevice::os = QStringLiteral("windows");
    }

    static QString origin() { return QString::fromStdString(s_server->origin()); }
    // One overlay for the whole process: the client chain is built once and goes on using the same
    // object in later suites, so it is reset rather than replaced.
    static std::shared_ptr<RecordingOverlay> overlay() {
        static auto o = std::make_shared<RecordingOverlay>();
        return o;
    }
    // The decrypted parameters of every request to path, in arrival order.
    static std::vector<Json> paramsOf(const std::string& path) {
        std::vector<Json> out;
        for (const auto& r : s_server->requests(path)) {
            out.push_back(r["params"]);
        }
        return out;
    }
    // Parameter keys after the three the signature always starts with.
    static std::vector<std::string> fieldKeys(const Json& params) {
        // Relies on Json keeping the order of arrival. With five parameters the first three are
        // skipped and the last two keys are returned.
        std::vector<std::string> keys;
        int i = 0;
        for (const auto& [k, v] : params.items()) {
            if (i++ >= 3) {
                keys.push_back(k);
            }
        }
        return keys;
    }

    static DevServerProcess* s_server;
    testsupport::PrefsTempDir m_dir;
};

// Inline, so several test files can include this header and still share one definition.
inline DevServerProcess* BackendTest::s_server = nullptr;
