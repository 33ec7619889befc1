// The real home screen (page, controller, view) against the devserver and the host's real
// channel handler with the stand-in core: sign in through the backend, list, connect, switch,
// disconnect, run out of membership, sign out. Screenshots of each state are saved for review
// in <build>/screenshots/home (the paths are printed).
#include "home_fixture.h"

#include "app/pages/home/home_page.h"
#include "app/pages/home/home_view.h"
#include "app/pages/home/widgets/connect_bar.h"
#include "app/pages/home/widgets/header_card.h"
#include "app/pages/home/widgets/new_user_notice.h"
#include "app/pages/home/widgets/node_list.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"
#include "tests/support/session_rig.h"
#include "tressel_utils/event_bus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

using namespace hometest;
using testsupport::runTask;
using testsupport::spinUntil;
namespace vh = velunar::host;

namespace {

class HomeEndToEnd : public HomeFixture {
protected:
    void installHost() override {
        m_stdinLog = m_hostDir.filePath("core-stdin.log");
        const velunar::test::SessionRig rig(
            QFile::encodeName(m_hostDir.path()).toStdString(),
            {.coreBehaviour = R"({"stdin_log":")" + m_stdinLog.toStdString() + R"(","lifetime_ms":120000})"});
        m_log = rig.log();
        m_session = rig.make();
        m_channel = std::make_unique<vh::VpnChannel>(m_hostEnd.get(), m_session);
    }

    void TearDown() override {
        delete m_window;
        if (m_session) m_session->vpnStop(0);
        HomeFixture::TearDown();
        m_channel.reset();
        DialogUtils::setHostWindow(nullptr);
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            FrameScheduler::instance().flush();
            QApplication::processEvents();
            // Outside a running event loop deleteLater() waits for an explicit pass.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
        return spinUntil(
            [&] {
                settle();
                return pred();
            },
            limit);
    }
    void screenshot(const QString& state) {
        settle();
        // Let the connect button's width animation end, so the picture shows its label.
        if (auto* b = m_window->findChild<ConnectButton*>(); b && b->isVisible()) {
            spinUntil(
                [&] {
                    settle();
                    return b->width() == b->targetWidth();
                },
                1s);
        }
        const QString dir = QString::fromLocal8Bit(qgetenv("VELUNAR_BUILD_DIR")) + QStringLiteral("/screenshots/home");
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/home_") + state + QStringLiteral(".png");
        ASSERT_TRUE(m_window->grab().save(file)) << file.toStdString();
        std::cout << "screenshot " << state.toStdString() << ": " << file.toStdString() << std::endl;
    }
    bool coreRunning() const { return m_session->vpnCheck() == 1; }

    QTemporaryDir m_hostDir;
    QString m_stdinLog;
    std::shared_ptr<vh::HostLog> m_log;
    std::shared_ptr<vh::Session> m_session;
    std::unique_ptr<vh::VpnChannel> m_channel;
    QWidget* m_window = nullptr;
};

}  // namespace

TEST_F(HomeEndToEnd, SignInListConnectSwitchDisconnectExpireSignOut) {
    m_window = new QWidget;
    m_window->setObjectName("window");
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new HomePage(0, {}, m_window, [this] {
        HomeController::Options o;
        o.desktop = false;  // no tray host offscreen; the tray has tests of its own
        o.connection = m_connection.get();
        o.latency = m_latency.get();
        return new HomeController(std::move(o));
    });
    layout->addWidget(page);
    m_window->resize(440, 800);
    m_window->show();
    DialogUtils::setHostWindow(m_window);

    // Signed out: the list arrives from the backend, the header offers the trial.
    ASSERT_TRUE(waitFor([&] { return page->view() && page->view()->nodeList()->groupCount() == 6; }));
    HomeView* view = page->view();
    HomeController* c = view->controller();
    ASSERT_TRUE(waitFor([&] { return view->header()->kind() == HeaderSection::Kind::freeTrial; }));
    EXPECT_FALSE(view->connectBar()->isVisible());
    screenshot("signed_out_start");

    // Sign in through the backend; the sign-in event brings the membership.
    const ResResult login = runTask(RequestManager::usernameLogin("demo", "demo1234"));
    ASSERT_TRUE(login.isSuccess());
    GlobalEventBus::dispatchEvent(LoginEvent{true});
    ASSERT_TRUE(waitFor([&] { return view->header()->kind() == HeaderSection::Kind::membership; }));
    // The stand-in grants 30 days from its start, so whole days left are 29 by now.
    EXPECT_EQ(view->header()->remainingText(), QString::number(UserInfoStorage::inDaysAndMinutes().first) + " Days");
    EXPECT_GE(UserInfoStorage::inDaysAndMinutes().first, 29);

    // Pick Tokyo in the opened Japan group.
    CountryGroupItem* japan = view->nodeList()->group(0);
    QTest::mouseClick(japan->expandButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(japan->rowCount(), 2);
    QTest::mouseClick(japan->row(0), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return view->connectBar()->isVisible(); }));
    ConnectButton* button = view->connectBar()->button();
    EXPECT_EQ(view->connectBar()->nameLabel()->text(), "Tokyo 01");
    EXPECT_EQ(button->state(), ConnectButton::State::idle);
    screenshot("idle");

    // The first press only shows the new-user notice.
    QTest::mouseClick(button, Qt::LeftButton);
    NewUserNotice* notice = nullptr;
    ASSERT_TRUE(waitFor([&] { return (notice = m_window->findChild<NewUserNotice*>()) && notice->isVisible(); }));
    EXPECT_FALSE(coreRunning());
    screenshot("first_use_notice");
    QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m_window->findChild<NewUserNotice*>(); }));
    ASSERT_TRUE(waitFor([&] { return button->isEnabled(); }));

    // Connect: the host starts the stand-in core.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return button->state() == ConnectButton::State::connected; }));
    EXPECT_TRUE(coreRunning());
    EXPECT_TRUE(c->isConnected());
    const auto latest = runTask(AppStorage::instance().getLatestUsedNode());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->name, QStringLiteral("Tokyo 01"));
    // The bar counts the time since the tunnel came up.
    QLabel* duration = view->connectBar()->durationLabel();
    EXPECT_TRUE(duration->isVisible());
    EXPECT_TRUE(duration->text().startsWith("00:00:")) << duration->text().toStdString();
    const std::optional<qint64> upSince = c->connection().connectedSince();
    ASSERT_TRUE(upSince.has_value());
    screenshot("connected");

    // Switch to Osaka: the running core is told on its standard input.
    QTest::mouseClick(japan->row(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return c->isSwitching(); }, 5s));
    screenshot("switching");
    ASSERT_TRUE(waitFor([&] { return !c->isSwitching(); }));
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(c->currentNode()->name, QStringLiteral("Osaka 01"));
    EXPECT_EQ(button->state(), ConnectButton::State::connected);
    ASSERT_TRUE(waitFor(
        [&] {
            QFile log(m_stdinLog);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("switchNode");
        },
        5s));
    // A switch keeps the tunnel, and so the time it has been up.
    EXPECT_EQ(c->connection().connectedSince(), upSince);
    EXPECT_TRUE(duration->isVisible());

    // Disconnect.
    ASSERT_TRUE(waitFor([&] { return button->isEnabled(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return button->state() == ConnectButton::State::idle; }));
    EXPECT_FALSE(coreRunning());
    EXPECT_FALSE(duration->isVisible());
    EXPECT_FALSE(c->connection().connectedSince().has_value());

    // Connected again, the membership runs out on the backend: the next refresh shows the
    // renewal card, and a refresh with the expired record disconnects.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return button->state() == ConnectButton::State::connected; }));
    // A new tunnel counts from its own start.
    ASSERT_TRUE(c->connection().connectedSince().has_value());
    EXPECT_GT(*c->connection().connectedSince(), *upSince);
    s_server->patchUser("demo", {{"expireTime", UserInfoStorage::nowMs() - 3'600'000}});
    runTask(c->refreshRequest());
    ASSERT_TRUE(waitFor([&] { return view->header()->kind() == HeaderSection::Kind::renewal; }));
    runTask(c->refreshRequest());
    ASSERT_TRUE(waitFor([&] { return button->state() == ConnectButton::State::idle; }));
    EXPECT_FALSE(coreRunning());
    screenshot("expired");

    // Sign out: recent use forgotten, the bar goes, the sign-in offer is back.
    runTask(StorageUtil::logout());
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    ASSERT_TRUE(waitFor([&] { return !view->connectBar()->isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return view->header()->kind() != HeaderSection::Kind::renewal; }));
    EXPECT_FALSE(runTask(AppStorage::instance().getLatestUsedNode()).has_value());
    screenshot("signed_out");
}
