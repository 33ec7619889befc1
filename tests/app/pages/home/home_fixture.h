#pragma once
// What the home tests share: a devserver on loopback with the app's request pipeline, fresh
// preferences and an empty node table per test, node names resolved through the devserver's
// DNS-over-HTTPS endpoint, the app's end of the VPN channel on a real messenger pair, and a
// host end that answers by script (or the real channel handler, in the end-to-end test).

#include "app/app_utils/domain/domain_resolver.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/interceptors/auth_interceptor.h"
#include "app/app_utils/interceptors/loading_interceptor.h"
#include "app/app_utils/interceptors/sign_interceptor.h"
#include "app/app_utils/latency/node_latency.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/home/connect/connect_mixin.h"
#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_ui.h"
#include "app/pages/home/widgets/flag_images.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/http_utils.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "engine/method_channel.h"
#include "tests/support/build_paths.h"
#include "tressel_utils/frame_scheduler.h"

#include "tests/support/app_backend.h"
#include "tests/support/devserver_process.h"
#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace hometest {

using namespace std::chrono_literals;

// The host's end of the channel, answering as a healthy host would unless a test scripts
// a method otherwise. Every call is recorded.
class ScriptedHost final {
public:
    using Handler = std::function<void(const tressel::MethodCall& call, tressel::MethodResult result)>;

    explicit ScriptedHost(tressel::BinaryMessenger* hostEnd)
        : m_channel(std::make_unique<tressel::MethodChannel>(hostEnd, PlatformService::kChannelName)) {
        m_channel->setMethodCallHandler([this](const tressel::MethodCall& call, tressel::MethodResult result) {
            if (call.method != "forceGC") calls.push_back(call);
            if (auto it = overrides.find(call.method); it != overrides.end()) {
                it->second(call, std::move(result));
                return;
            }
            if (call.method == "startVpn") {
                running = true;
                result.success(int32_t{0});
            } else if (call.method == "stopVpn") {
                running = false;
                result.success(int32_t{0});
            } else if (call.method == "switchNode") {
                result.success(int32_t{0});
            } else if (call.method == "checkVpn") {
                result.success(running);
            } else {
                result.success();
            }
        });
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.method);
        return out;
    }
    int count(const std::string& method) const {
        int n = 0;
        for (const auto& c : calls) n += c.method == method;
        return n;
    }
    // The text argument `key` of the last call of `method`.
    std::string lastArg(const std::string& method, const std::string& key) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->method != method) continue;
            if (const auto* map = it->arguments.getIf<tressel::EncodableMap>()) {
                if (const auto* v = tressel::findKey(*map, key)) {
                    if (const auto* s = v->getIf<std::string>()) return *s;
                }
            }
        }
        return {};
    }

    std::vector<tressel::MethodCall> calls;
    std::map<std::string, Handler> overrides;
    bool running = false;

private:
    std::unique_ptr<tressel::MethodChannel> m_channel;
};

// The screen actions the controller asks for, recorded.
struct UiLog {
    QStringList toasts;
    int notices = 0;
    QStringList pushes;
    std::vector<int> jumps;

    HomeUi ui() {
        HomeUi ui;
        ui.showToast = [this](const QString& message, std::function<void()> onClosed) {
            toasts << message;
            if (onClosed) onClosed();
        };
        ui.showToastAndWait = [this](QString message) -> QCoro::Task<void> {
            toasts << message;
            co_return;
        };
        ui.showNewUserNotice = [this] { ++notices; };
        ui.push = [this](const QString& location, const QVariant&) { pushes << location; };
        ui.jumpTo = [this](int index) { jumps.push_back(index); };
        return ui;
    }
};

// Toasts that reach the overlay layer (the connection controller's coded errors among them).
class OverlayToasts final : public QObject {
public:
    explicit OverlayToasts(QWidget* window) { window->installEventFilter(this); }
    QStringList messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* toast = qobject_cast<ToastOverlay*>(static_cast<QChildEvent*>(event)->child())) {
                messages << toast->message();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

class HomeFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::startDevServer(s_server));
        AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        AppAssets::setRoot(QString::fromStdString(buildpaths::assetRoot()));
        FlagImages::clearCache();
        testsupport::chainClientOnce({.log = true});
        static bool once = false;
        if (!once) {
            once = true;
            static QTemporaryDir db;
            testsupport::runTask(AppStorage::instance().open(db.filePath(QStringLiteral("velunar.db"))));
        }
        StorageUtil::setSimplifiedChineseHook([] { return false; });
        AppLocale::setupLocale(LangTypes::locale(LangType::en));
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        s_server->reset();
        testsupport::freshClient(m_dir, s_server->origin());
        AppDevice::deviceId = QStringLiteral("home-test-device");
        AppDevice::model = QStringLiteral("test-model");
        AppDevice::systemVersion = QStringLiteral("Test OS 1");
        AppDevice::os = QStringLiteral("windows");
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("json")));
        testsupport::runTask(AppStorage::instance().clearAndInsertNodes({}));
        UserInfoStorage::setClockForTesting({});

        DomainResolverOptions dns;
        dns.resolvers = {origin() + QStringLiteral("/dns-query")};
        dns.systemLookup = [](QString, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
            SystemLookupResult r;
            r.failure = SystemLookupResult::Failure::Other;
            r.message = QStringLiteral("no system lookups in tests");
            co_return r;
        };
        dns.report = [](QString, ResolverReportLevel, QStringList) {};
        dns.breadcrumb = [](QString, ResolverReportLevel) {};
        m_connectionOptions.resolver = dns;
        freshConnection();
        // Latency probes resolve like connects do (the devserver's DoH), with a short limit.
        NodeLatencyOptions latency;
        latency.resolver = dns;
        latency.timeout = 1500ms;
        m_latency = std::make_unique<NodeLatency>(latency);

        auto pair = tressel::BinaryMessenger::createPair();
        m_hostEnd = std::move(pair.first);
        m_appEnd = std::move(pair.second);
        PlatformService::resetForTesting(m_appEnd.get());
        installHost();
    }

    void TearDown() override {
        if (m_controller) {
            m_controller->dispose();
            delete m_controller.data();
        }
        FrameScheduler::instance().flush();
        testsupport::spin(20ms);
        PlatformService::resetForTesting(nullptr);
        m_connection.reset();
        m_latency.reset();
        FileManager::setCacheDirForTesting(std::nullopt);
        UserInfoStorage::setClockForTesting({});
    }

    // The app's connection as a new run of the app starts it.
    void freshConnection() { m_connection = std::make_unique<ConnectionService>(m_connectionOptions); }

    // The host end; the end-to-end test puts the real channel handler there instead.
    virtual void installHost() { host = std::make_unique<ScriptedHost>(m_hostEnd.get()); }

    // A controller as its page would make it, without tray and window listener.
    HomeController* makeController() {
        HomeController::Options o;
        o.desktop = false;
        o.ui = uiLog.ui();
        o.connection = m_connection.get();
        o.latency = m_latency.get();
        m_controller = new HomeController(std::move(o));
        m_controller->onLifecycleChanged(LifecycleState::onPageInit);
        return m_controller;
    }

    // The seeded account, signed in through the backend; its record stored.
    void signIn(HomeController* c, bool markInstalled = true) {
        const ResResult r =
            testsupport::runTask(RequestManager::usernameLogin(QStringLiteral("demo"), QStringLiteral("demo1234")));
        ASSERT_TRUE(r.isSuccess()) << r.msg().toStdString();
        ASSERT_TRUE(StorageUtil::isLogin());
        testsupport::runTask(c->fetchUserInfo());
        ASSERT_TRUE(UserInfoStorage::loadUserInfo().has_value());
        if (markInstalled) StorageUtil::setFirstInstall(false);
    }

    // Stores a user record as the backend would have sent it.
    static void storeRecord(const Json& record) { testsupport::runTask(UserInfoStorage::save(record)); }

    static Node nodeNamed(HomeController* c, const QString& name) {
        for (const Node& n : c->allNodes()) {
            if (n.name == name) return n;
        }
        ADD_FAILURE() << "no node " << name.toStdString();
        return {};
    }

    static QString origin() { return QString::fromStdString(s_server->origin()); }

    static inline DevServerProcess* s_server = nullptr;
    testsupport::PrefsTempDir m_dir;
    std::unique_ptr<tressel::BinaryMessenger> m_hostEnd, m_appEnd;
    std::unique_ptr<ScriptedHost> host;
    UiLog uiLog;
    // The app's connection, shared by the controllers a test makes.
    ConnectionServiceOptions m_connectionOptions;
    std::unique_ptr<ConnectionService> m_connection;
    std::unique_ptr<NodeLatency> m_latency;
    QPointer<HomeController> m_controller;
};

}  // namespace hometest
