// The account screens end to end: the devserver behind the app's pipeline, the shell on the
// real router, and the host's real channel handler with the stand-in core. Sign in, open the
// account tab, copy the id, change the e-mail with the mailed code, change the password,
// unlink a device, then delete the account while connected: the core stops and the sign-in
// screen opens. Screenshots of the steps go to <build>/screenshots/account_e2e.
#include "account_ui_fixture.h"

#include "app/app_utils/domain/domain_resolver.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/pages/account/account_settings_pages.h"
#include "app/pages/account/device_manager_page.h"
#include "app/app_utils/connection/connection_service.h"
#include "app/pages/home/connect/connect_mixin.h"
#include "app/pages/login/login_routes.h"
#include "app/widgets/count_down_view.h"
#include "common_widgets/text_field.h"
#include "engine/method_channel.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/session_rig.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <sys/stat.h>

using namespace accounttest;
using testsupport::runTask;
namespace vh = velunar::host;

namespace {

// The connection behaviour on an owner of its own, as the app hands it to the account page.
class Tunnel final : public BaseController, public ConnectMixin {
public:
    explicit Tunnel(ConnectionService* connection) : ConnectMixin(this, connection) {}
};


class AccountEndToEnd : public AccountUiFixture {
protected:
    void SetUp() override {
        auto pair = tressel::BinaryMessenger::createPair();
        m_hostEnd = std::move(pair.first);
        m_appEnd = std::move(pair.second);
        PlatformService::resetForTesting(m_appEnd.get());
        startHost();
        AccountUiFixture::SetUp();
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("json")));
        DomainResolverOptions dns;
        dns.resolvers = {origin() + QStringLiteral("/dns-query")};
        dns.systemLookup = [](QString, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
            SystemLookupResult r;
            r.failure = SystemLookupResult::Failure::Other;
            co_return r;
        };
        dns.report = [](QString, ResolverReportLevel, QStringList) {};
        dns.breadcrumb = [](QString, ResolverReportLevel) {};
        ConnectionServiceOptions options;
        options.resolver = dns;
        m_connection = std::make_unique<ConnectionService>(options);
        m_tunnel = new Tunnel(m_connection.get());
    }
    void TearDown() override {
        AccountUiFixture::TearDown();
        if (m_session) m_session->vpnStop(0);
        delete m_tunnel.data();
        m_connection.reset();
        FileManager::setCacheDirForTesting(std::nullopt);
        PlatformService::resetForTesting(nullptr);
        m_channel.reset();
    }
    // The real sign-in screen, where deletion lands.
    void provideOtherRoutes() override { LoginRoutes::provideRoutes(); }
    // As the app wires it: deletion stops the tunnel through the connection service.
    AccountConnection connection() override { return AccountConnection::over(m_connection.get()); }

    void startHost() {
        const velunar::test::SessionRig rig(QFile::encodeName(m_hostDir.path()).toStdString(),
                                            {.coreBehaviour = R"({"lifetime_ms":120000})"});
        m_log = rig.log();
        m_session = rig.make();
        m_channel = std::make_unique<vh::VpnChannel>(m_hostEnd.get(), m_session);
    }
    bool coreRunning() const { return m_session->vpnCheck() == 1; }
    void step(const QString& name) { screenshot(QStringLiteral("../account_e2e/") + name); }

    QTemporaryDir m_hostDir;
    std::unique_ptr<tressel::BinaryMessenger> m_hostEnd, m_appEnd;
    std::shared_ptr<vh::HostLog> m_log;
    std::shared_ptr<vh::Session> m_session;
    std::unique_ptr<vh::VpnChannel> m_channel;
    std::unique_ptr<ConnectionService> m_connection;
    QPointer<Tunnel> m_tunnel;
};

TEST_F(AccountEndToEnd, SignInEditIdentitiesUnlinkAndDeleteWhileConnected) {
    const QString name = freshAccount();
    RouteUtils::go("/");
    settle();
    MyAccountView* tab = openTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitFor([&] { return tab->accountRow() && tab->accountRow()->value() == name; }));
    step("1_account_tab");

    // Copy the id.
    QTest::mouseClick(tab->banner()->copyRow(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), UserInfoStorage::userId());
    EXPECT_TRUE(toasts.contains("Copied Successfully")) << toasts.join("|").toStdString();

    // Set an e-mail with the mailed code; the result's "返回" leads back to the tab.
    QTest::mouseClick(tab->emailRow(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_setEmail"; }));
    auto* email = topAs<SetEmailPage>();
    const QString address = name + QStringLiteral("@velunar.test");
    QTest::keyClicks(email->emailField()->lineEdit(), address);
    QTest::mouseClick(email->countDown(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return email->countDown()->state() == CountDownView::State::loading; }));
    const std::string code = lastCode(address.toStdString());
    ASSERT_FALSE(code.empty());
    QTest::keyClicks(email->codeField()->lineEdit(), QString::fromStdString(code));
    step("2_set_email");
    QTest::keyClick(email->codeField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return top() == "CommonRoute_setResult"; }));
    EXPECT_EQ(topAs<SetResultPage>()->description()->text(), "Email Set Successfully");
    step("3_email_result");
    QTest::mouseClick(topAs<SetResultPage>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_" && tab->emailRow() && tab->emailRow()->value() == address; }));

    // Change the password.
    QTest::mouseClick(tab->accountRow(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_changePwd"; }));
    QTest::keyClicks(topAs<ChangePwdPage>()->passwordField()->lineEdit(), "changed-99");
    QTest::keyClick(topAs<ChangePwdPage>()->passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return top() == "CommonRoute_setResult"; }));
    QTest::mouseClick(topAs<SetResultPage>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_"; }));

    // Devices: a second sign-in from another device, then unlink it.
    {
        const QString mine = AppDevice::deviceId;
        AppDevice::deviceId = QStringLiteral("tablet-of-") + name;
        const QString token = StorageUtil::token();
        ASSERT_TRUE(runTask(RequestManager::usernameLogin(name, "changed-99")).isSuccess());
        StorageUtil::setToken(token);
        AppDevice::deviceId = mine;
    }
    RouteUtils::push("/deviceManager");
    DeviceManagerPage* devices = nullptr;
    ASSERT_TRUE(waitFor([&] { return (devices = topAs<DeviceManagerPage>()) && devices->rows().size() == 2; }));
    step("4_devices");
    DeviceRow* other = nullptr;
    for (DeviceRow* r : devices->rows()) {
        if (r->unbindButton()) other = r;
    }
    ASSERT_NE(other, nullptr);
    QTest::mouseClick(other->unbindButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return devices->rows().size() == 1; }));
    EXPECT_NE(devices->rows().first()->badge(), nullptr);
    RouteUtils::pop();
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_"; }));

    // Connect through the host: the stand-in core runs.
    const ResResult list = runTask(RequestManager::fetchNodeList());
    ASSERT_TRUE(list.isSuccess());
    const auto node = Node::fromJson(list.payload().at(0));
    ASSERT_TRUE(node.has_value());
    const auto ip = runTask(m_tunnel->getResolveIp(*node->nodeIp));
    ASSERT_TRUE(ip.has_value());
    const auto config = runTask(m_tunnel->modifyShadowSocksConfig(*node, *ip));
    ASSERT_TRUE(config.has_value());
    const auto started = runTask(m_tunnel->startVpn(*node, ip, config));
    ASSERT_EQ(started, std::optional<int>(0));
    ASSERT_TRUE(coreRunning());

    // Delete the account: confirm, the core stops, the sign-in screen opens.
    QTest::mouseClick(tab->deleteRow(), Qt::LeftButton);
    DeleteAccountDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = m_nav->window()->findChild<DeleteAccountDialog*>()) && dialog->isVisible(); }));
    step("5_delete_dialog");
    QTest::mouseClick(dialog->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return top() == "StateRoute_login"; }, 20s));
    EXPECT_FALSE(coreRunning());
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(UserInfoStorage::loadUserInfo().has_value());
    step("6_after_deletion");
    EXPECT_FALSE(runTask(RequestManager::usernameLogin(name, "changed-99")).isSuccess());
}

}  // namespace
