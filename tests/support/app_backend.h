#pragma once
// The app's client against a devserver on loopback, as the app and page tests set it up. Header
// only: it uses the app's libraries, which the including test links.
//
//   static void SetUpTestSuite() {
//       ASSERT_TRUE(testsupport::startDevServer(s_server));
//       testsupport::chainClientOnce({.log = true});
//   }
//   void SetUp() override { testsupport::freshClient(m_dir, s_server->origin()); }

#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/storage/sp_utils.h"

#include "tests/support/devserver_process.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

// Starts a devserver for a suite into server (kept even when it failed, for the suite's
// teardown to delete).
inline ::testing::AssertionResult startDevServer(DevServerProcess*& server, DevServerProcess::Options options = {}) {
    server = new DevServerProcess(std::move(options));
    std::string error;
    if (!server->start(&error)) return ::testing::AssertionFailure() << "devserver did not start: " << error;
    return ::testing::AssertionSuccess();
}

// The request chain of the process-wide client, built once per process in the app's order:
// authentication and signature, then the loading overlay and the trace line when asked.
struct ClientChain {
    std::shared_ptr<LoadingDisplay> loading;
    bool log = false;
};

inline void chainClientOnce(const ClientChain& chain = {}) {
    static bool chained = false;
    if (chained) return;
    chained = true;
    auto& http = HttpUtils::instance();
    http.setInterceptors(std::make_unique<AuthInterceptor>());
    http.setInterceptors(std::make_unique<SignInterceptor>());
    if (chain.loading) http.setInterceptors(std::make_unique<LoadingInterceptor>(chain.loading));
    if (chain.log) http.setInterceptors(std::make_unique<LogInterceptor>());
}

// Fresh preferences in dir, loaded, and the client on the server's origin.
inline void freshClient(const QTemporaryDir& dir, const std::string& origin) {
    ASSERT_TRUE(dir.isValid());
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("prefs.json")));
    runTask(SPUtils::instance().initSP());
    HttpUtils::instance().setBaseUrl(QString::fromStdString(origin));
}

}  // namespace testsupport
