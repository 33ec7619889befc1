/*
 * Lets a test drive a connect from the app's controller down to a real session within one process.
 * SetUp prepares only stored state and recorders; the host, the connection and the controller are
 * made when a test asks for them through host(), connection() and controller(). PlatformService is
 * the shared link: the HostEnd constructor points it at the app end of the pair, so host() has to
 * run before app code calls the channel. What happened is then read back from the session, its log
 * file, the report sink and the toast list.
 */
#pragma once
// The real host end for connection tests: the host's channel handler over a messenger pair,
// with a session whose core is the stand-in core. Plus fresh preferences with a signed-in
// user, the template cache in a temp folder, and reports, toasts and trace lines recorded.

#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/home/connect/connect_mixin.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/toast_presenter.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/build_paths.h"

#include "tests/app/app_utils/log_capture.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"
#include "tests/support/session_rig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A controller with only the connection behaviour, on the given connection (its own if none).
class ConnectController final : public BaseController, public ConnectMixin {
public:
    // BaseController is the first base, so it is already built when the mixin receives this. The
    // virtual call in the body resolves to the override below because the class is final.
    explicit ConnectController(ConnectionService* connection = nullptr) : ConnectMixin(this, connection) {
        registerIds(shouldNotifyIds());
    }
    QStringList shouldNotifyIds() const override { return {QStringLiteral("updateConnect")}; }
    int connectTag() const { return getMultiIdValue({QStringLiteral("updateConnect")}); }
};

// The host's side: session, log and channel handler on the host end of a messenger pair.
class HostEnd final {
public:
    // coreBehaviour: the stand-in core's devcore.json (empty: start at once); withCore false
    // leaves the core folder empty.
    HostEnd(const QString& root, bool withCore = true, const QString& coreBehaviour = {},
            velunar::host::SessionTiming timing = {}) {
        // The rig lives only for this constructor; the log and the session outlast it through
        // shared pointers.
        const velunar::test::SessionRig rig(QFile::encodeName(root).toStdString(),
                                            {.withCore = withCore, .coreBehaviour = coreBehaviour.toStdString()});
        const QString hostFolder = QFile::decodeName(rig.hostFolder().c_str());
        // Made even when withCore is false, so that case is an empty folder and not a missing one.
        QDir().mkpath(hostFolder + QStringLiteral("/core"));
        logFile = hostFolder + QStringLiteral("/vpn_log.txt");
        log = rig.log();
        velunar::host::SessionOptions o = rig.options();
        // Replaces the rig's timing on every call, also when the caller left it at the default.
        o.timing = timing;
        session = rig.make(o);
        auto pair = tressel::BinaryMessenger::createPair();
        hostEnd = std::move(pair.first);
        appEnd = std::move(pair.second);
        channel = std::make_unique<velunar::host::VpnChannel>(hostEnd.get(), session);
        // PlatformService gets a raw pointer, so the destructor has to detach it before appEnd is
        // freed.
        PlatformService::resetForTesting(appEnd.get());
    }
    ~HostEnd() {
        // The session stops while the channel still exists. The remaining members then go in
        // reverse order of declaration, so the messenger ends outlive the channel handler built on
        // them.
        session->vpnStop(0);
        PlatformService::resetForTesting(nullptr);
        channel.reset();
    }

    bool running() const { return session->vpnCheck() != 0; }
    // Reads the file afresh on each call; a log that can't be opened gives an empty string, the
    // same as an empty log.
    QString logText() const {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString logFile;
    std::shared_ptr<velunar::host::HostLog> log;
    std::shared_ptr<velunar::host::Session> session;
    std::unique_ptr<tressel::BinaryMessenger> hostEnd, appEnd;
    std::unique_ptr<velunar::host::VpnChannel> channel;
};

// One set of app state per test. A fatal failure in SetUp skips the test body, but TearDown still
// runs, so it must cope with members that were never made.
class ConnectFixture : public ::testing::Test {
protected:
    static constexpr const char* kUuid = "8d2f3b1e-6a4c-4e0b-9c57-2f1d0a7e5b31";

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        StorageUtil::setSimplifiedChineseHook([] { return false; });
        // The path is set before initSP, so that preferences load from this test's own folder; the
        // smart mode and the user record are stored after that.
        SPUtils::instance().setFilePath(m_dir.filePath(QStringLiteral("prefs.json")));
        testsupport::runTask(SPUtils::instance().initSP());
        StorageUtil::setSmartMode(true);
        signIn();
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("cache/json")));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::sourceRoot()));
        ErrorReporter::instance().resetForTesting();
        // A new sink for each test, in place before start, keeps events() to this test's reports.
        m_sink = std::make_shared<MemoryReportSink>();
        ErrorReporter::instance().setSink(m_sink);
        ErrorReporter::instance().start({});
        // The hook captures this, so TearDown has to remove it before the fixture is gone.
        ToastPresenter::install([this](const QString& m) { m_toasts << m; });
    }
    void TearDown() override {
        // Users go before what they use: the controller holds a plain pointer to the connection,
        // and the host goes last.
        m_controller.reset();
        m_connection.reset();
        m_host.reset();
        ToastPresenter::install({});
        FileManager::setCacheDirForTesting(std::nullopt);
    }

    void signIn(const QString& uuid = QString::fromLatin1(kUuid)) {
        // The expiry is in milliseconds: now plus 3600 * 1000 = 3,600,000, one hour ahead. An
        // empty uuid leaves the key out of the record altogether.
        Json record = {{"expireTime", QDateTime::currentMSecsSinceEpoch() + 3600 * 1000}, {"nodeGroup", "1"}};
        if (!uuid.isEmpty()) {
            record["uuid"] = uuid.toStdString();
        }
        testsupport::runTask(UserInfoStorage::save(record));
    }

    HostEnd& host(bool withCore = true, const QString& coreBehaviour = {}, velunar::host::SessionTiming timing = {}) {
        m_host = std::make_unique<HostEnd>(m_dir.filePath(QStringLiteral("h")), withCore, coreBehaviour, timing);
        return *m_host;
    }
    // The app's connection as the root would make it; options set before the first use count.
    ConnectionService& connection() {
        if (!m_connection) {
            m_connection = std::make_unique<ConnectionService>(m_connectionOptions);
        }
        return *m_connection;
    }
    // The first call also makes the connection, which fixes m_connectionOptions from then on.
    ConnectController& controller() {
        if (!m_controller) {
            m_controller = std::make_unique<ConnectController>(&connection());
        }
        return *m_controller;
    }

    // Pass std::nullopt to leave one of the three fields unset, which differs from an empty
    // string.
    static Node node(std::optional<QString> ip = QStringLiteral("127.0.0.1"),
                     std::optional<QString> port = QStringLiteral("8388"),
                     std::optional<QString> method = QStringLiteral("chacha20-ietf-poly1305")) {
        Node n;
        n.nodeid = QStringLiteral("node-1001");
        n.country = QStringLiteral("Japan");
        n.name = QStringLiteral("Tokyo 01");
        n.nodeIp = std::move(ip);
        n.nodePort = std::move(port);
        n.nodeMethod = std::move(method);
        return n;
    }

    // Events with the text, in order.
    std::vector<ReportEvent> events(const QString& text) const {
        std::vector<ReportEvent> out;
        for (const auto& e : m_sink->events) {
            // The whole message must match, not a part of it.
            if (e.message == text) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Replaces an earlier file of that name. The data is flushed when the QFile closes at the end
    // of the function. A failed open ends only this helper; the calling test goes on.
    void writeCachedTemplate(const QString& name, const QByteArray& text) {
        QDir().mkpath(FileManager::cacheDir());
        QFile f(FileManager::cacheDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Declared first and so destroyed last, after everything that keeps files in it.
    testsupport::PrefsTempDir m_dir;
    std::shared_ptr<MemoryReportSink> m_sink;
    QStringList m_toasts;
    std::unique_ptr<HostEnd> m_host;
    ConnectionServiceOptions m_connectionOptions;
    std::unique_ptr<ConnectionService> m_connection;
    std::unique_ptr<ConnectController> m_controller;
};
