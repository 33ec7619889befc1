// Tray menu and window behaviour with the real window manager, the real host channel handler
// and the stand-in core. The offscreen screen has no tray host, so a recording tray stands in
// where the menu itself is under test.
#include "connect_fixture.h"

#include "app/app_utils/storage/app_storage.h"
#include "app/pages/home/tray/tray_mixin.h"
#include "app_assets/s.h"
#include "engine/qt_services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

using namespace std::chrono_literals;
using testsupport::runTask;
using tressel::TrayMenuItem;

namespace {

// Keeps what each call passed in, so a test can read it back afterwards. User actions go the other
// way: a test emits the inherited signals (leftClicked, rightClicked, menuItemClicked) on this
// object by hand.
class RecordingTray final : public tressel::SystemTray {
public:
    // The path is recorded even when creation is refused. The error text is written only on
    // failure and only if the caller passed a pointer for it.
    bool create(const QString& iconPath, QString* error) override {
        createdWith = iconPath;
        if (!available && error) {
            *error = QStringLiteral("no tray host");
        }
        return available;
    }
    // Each rebuild is appended rather than replacing the last, so menus.back() is the current menu
    // and menus.size() counts the rebuilds.
    void setMenu(const std::vector<TrayMenuItem>& items) override { menus.push_back(items); }
    void popUpMenu() override { ++popups; }
    void destroy() override {}
    // Title and text are joined into one string, so "Velunar" and "Could not connect" would be
    // stored as "Velunar: Could not connect".
    void showMessage(const QString& title, const QString& text) override { messages << title + QStringLiteral(": ") + text; }

    bool available = true;
    QString createdWith;
    std::vector<std::vector<TrayMenuItem>> menus;
    int popups = 0;
    QStringList messages;
};

class TrayController final : public BaseController, public ConnectMixin, public TrayMixin {
public:
    // Bases are built in declaration order, so the BaseController and ConnectMixin parts exist by
    // the time TrayMixin's arguments are evaluated. The accessor needs this-> because the
    // parameter of the same name hides it.
    TrayController(ConnectionService* connection, tressel::SystemTray* tray, tressel::WindowManager* window)
        : ConnectMixin(this, connection), TrayMixin(this, this->connection(), tray, window) {
        registerIds({QStringLiteral("updateConnect")});
    }
};

// Records whether the tunnel was still up when the window closed.
class CloseProbe final : public QObject {
public:
    // The probe does not own the window. An event filter runs before the window handles the event
    // itself, so the tunnel state is sampled ahead of the widget's own close handling.
    CloseProbe(QWidget* window, std::function<bool()> running) : m_running(std::move(running)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            tunnelAtClose = m_running();
        }
        // False lets the event travel on, so watching the close does not change its outcome.
        return false;
    }
    // Stays empty until a close event arrives, which keeps "never closed" apart from "closed with
    // the tunnel down". A later close overwrites the value.
    std::optional<bool> tunnelAtClose;

private:
    std::function<bool()> m_running;
};

// Looks only at the entries inside submenus and returns the key of the first checked one, or an
// empty string if none is checked. A check mark on a top-level item is not seen.
QString checkedMode(const std::vector<TrayMenuItem>& menu) {
    for (const auto& item : menu) {
        for (const auto& child : item.children) {
            if (child.checked) {
                return child.key;
            }
        }
    }
    return {};
}

}  // namespace

class TrayTest : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        // Otherwise Qt would itself end exec() with 0 once the last window closed, and the exit
        // test could pass without the exit item having ended the loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        m_windowManager = std::make_unique<tressel::QtWindowManager>(m_window.get());
    }
    // Users go before what they use: the controller holds raw pointers to the connection and the
    // window manager, and the window manager was given a raw pointer to the widget.
    void TearDown() override {
        m_tray.reset();
        ConnectFixture::TearDown();
        m_windowManager.reset();
        m_window.reset();
    }

    // Without an argument the controller gets the recording tray. A further call replaces the
    // controller, so a reference returned earlier is then dangling.
    TrayController& tray(tressel::SystemTray* systemTray = nullptr) {
        m_tray = std::make_unique<TrayController>(&connection(), systemTray ? systemTray : &m_recording,
                                                  m_windowManager.get());
        return *m_tray;
    }
    void connectNow(TrayController& c) {
        const auto config = runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
        // startVpn yields an optional code, so this fails on an empty result as well as on a
        // non-zero one. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config)), 0);
    }

    RecordingTray m_recording;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<tressel::QtWindowManager> m_windowManager;
    std::unique_ptr<TrayController> m_tray;
};

TEST_F(TrayTest, MenuOfTheTableWithTheModeChecked) {
    S::load(LocaleId::parse(QStringLiteral("en")));
    auto& c = tray();
    runTask(c.initSystemTray());
    ASSERT_TRUE(c.trayCreated());
    EXPECT_TRUE(m_recording.createdWith.endsWith(QStringLiteral("assets/app/tray_icon.ico")));
    ASSERT_EQ(m_recording.menus.size(), 1u);
    const auto& menu = m_recording.menus[0];
    using K = TrayMenuItem::Kind;
    // Position matters as well as content: the checks below rely on index 5 being the mode submenu
    // and index 7 the exit item. Separators and the submenu carry an empty key.
    const std::vector<std::tuple<K, QString, QString>> expected = {
        {K::Item, "connect", "Connect"}, {K::Item, "disconnect", "Disconnect"},
        {K::Separator, "", ""},          {K::Item, "openVelunar", "Open Velunar"},
        {K::Separator, "", ""},          {K::SubMenu, "", "Proxy Mode"},
        {K::Separator, "", ""},          {K::Item, "exit", QStringLiteral("退出")},
    };
    // Must stop the test on a mismatch, since the loop and the fixed indexes below would otherwise
    // read past the end.
    ASSERT_EQ(menu.size(), expected.size());
    for (size_t i = 0; i < menu.size(); ++i) {
        EXPECT_EQ(menu[i].kind, std::get<0>(expected[i])) << i;
        EXPECT_EQ(menu[i].key, std::get<1>(expected[i])) << i;
        EXPECT_EQ(menu[i].label, std::get<2>(expected[i])) << i;
    }
    ASSERT_EQ(menu[5].children.size(), 2u);
    EXPECT_EQ(menu[5].children[0].label, QStringLiteral("Smart Mode (For CN Users)"));
    EXPECT_EQ(menu[5].children[0].kind, K::CheckItem);
    EXPECT_EQ(menu[5].children[1].label, QStringLiteral("Global Mode"));
    EXPECT_EQ(checkedMode(menu), QStringLiteral("smart"));

    // The exit text stays Chinese in every language; a right click opens the menu.
    S::load(LocaleId::parse(QStringLiteral("zh_CN")));
    // The recorded menus hold finished label strings, so a language change shows only after the
    // menu is built again.
    runTask(c.setTrayMenu());
    EXPECT_EQ(m_recording.menus.back()[0].label, QStringLiteral("连接"));
    EXPECT_EQ(m_recording.menus.back()[7].label, QStringLiteral("退出"));
    Q_EMIT m_recording.rightClicked();
    EXPECT_EQ(m_recording.popups, 1);
}

TEST_F(TrayTest, ChoosingTheCheckedModeFlipsItAndDisconnects) {
    auto& h = host();
    auto& c = tray();
    runTask(c.initSystemTray());
    connectNow(c);
    ASSERT_TRUE(StorageUtil::smartMode());

    Q_EMIT m_recording.menuItemClicked(TrayMixin::kSmartItem, QStringLiteral("Smart Mode (For CN Users)"));
    // The disconnect runs on after the signal returns, so the event loop has to be turned until it
    // is done.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !c.isConnected(); }));
    EXPECT_FALSE(StorageUtil::smartMode());
    EXPECT_EQ(checkedMode(m_recording.menus.back()), QStringLiteral("global"));
    EXPECT_FALSE(h.running());

    // The other item flips it back; the tunnel is dropped even when none runs.
    Q_EMIT m_recording.menuItemClicked(TrayMixin::kGlobalItem, QStringLiteral("Smart Mode (For CN Users)"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return StorageUtil::smartMode(); }));
    // The log still holds the stop from the first click, so a count of two proves that this click
    // sent another one although no tunnel was up.
    EXPECT_TRUE(testsupport::spinUntil([&] { return h.logText().count(QStringLiteral("vpnStop called")) >= 2; }));
    EXPECT_EQ(checkedMode(m_recording.menus.back()), QStringLiteral("smart"));
}

TEST_F(TrayTest, ExitWhileConnectedDisconnectsFirstAndEndsWithZero) {
    auto& h = host();
    auto& c = tray();
    runTask(c.initWindow());
    runTask(c.initSystemTray());
    connectNow(c);
    CloseProbe probe(m_window.get(), [&h] { return h.running(); });

    // Without the prevent-close flag the exit item does nothing.
    m_windowManager->setPreventClose(false);
    runTask(c.exitApp());
    EXPECT_TRUE(h.running());
    EXPECT_TRUE(m_window->isVisible());
    m_windowManager->setPreventClose(true);

    // Queued so that the click lands once exec() is running; an exit requested before the loop
    // starts would have no effect.
    QTimer::singleShot(0, &m_recording,
                       [this] { Q_EMIT m_recording.menuItemClicked(TrayMixin::kExitItem, QStringLiteral("退出")); });
    // A watchdog: if the exit item never ends the loop, exec() returns 99 after 20 seconds and the
    // check fails instead of hanging.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(h.running());
    // Compared with a filled optional, so this fails both when the tunnel was still up at the
    // close and when no close event came at all.
    EXPECT_EQ(probe.tunnelAtClose, std::optional<bool>(false));
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_windowManager->isPreventClose());
}

TEST_F(TrayTest, CloseHidesTheWindowAndTheTrayBringsItBack) {
    auto& h = host();
    auto& c = tray();
    runTask(c.initWindow());
    runTask(c.initSystemTray());
    c.addWindowListener();
    connectNow(c);

    // close() returns false because the close event was refused. The window vanishes by being
    // hidden, and the tunnel stays up.
    EXPECT_FALSE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(h.running());
    EXPECT_TRUE(c.isConnected());

    // Minimised is a separate state from hidden, so showing the window again is not enough: the
    // left click must also restore it.
    m_window->showMinimized();
    Q_EMIT m_recording.leftClicked();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(m_window->isMinimized());

    m_window->hide();
    Q_EMIT m_recording.menuItemClicked(TrayMixin::kOpenItem, QStringLiteral("Open Velunar"));
    EXPECT_TRUE(m_window->isVisible());

    // Without the listener a close is only swallowed by the flag.
    c.removeWindowListener();
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(TrayTest, WithoutATrayHostTheFailureIsReportedOnceAndTheAppRunsOn) {
    tressel::QtSystemTray qtTray;  // the offscreen screen has no tray host
    auto& c = tray(&qtTray);
    runTask(c.initWindow());
    runTask(c.initSystemTray());
    EXPECT_FALSE(c.trayCreated());
    ASSERT_EQ(m_sink->events.size(), 1u);
    const ReportEvent& e = m_sink->events[0];
    EXPECT_EQ(e.kind, ReportEvent::Kind::Exception);
    EXPECT_EQ(e.level, ReportLevel::Warning);
    EXPECT_EQ(e.tags.value(QStringLiteral("source")), QStringLiteral("tray_init"));
    EXPECT_EQ(e.extras.value(QStringLiteral("iconPath")).toString(), QStringLiteral("assets/app/tray_icon.ico"));
    // Neither a menu update nor a second attempt to create the tray may add an event, so the count
    // stays at the one from the first failure.
    runTask(c.setTrayMenu());
    runTask(c.initSystemTray());
    EXPECT_EQ(m_sink->events.size(), 1u);
    EXPECT_TRUE(m_windowManager->isPreventClose());
}

TEST_F(TrayTest, ConnectUsesTheLastUsedNode) {
    auto& storage = AppStorage::instance();
    runTask(storage.open(m_dir.filePath(QStringLiteral("velunar.db"))));
    auto& h = host();
    auto& c = tray();
    runTask(c.initSystemTray());

    runTask(storage.clearAndInsertNodes({node()}));
    runTask(c.connectVpn());
    EXPECT_FALSE(h.logText().contains(QStringLiteral("VPN START")));  // nothing was ever used
    EXPECT_TRUE(m_sink->events.empty());

    Node older = node(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    older.nodeid = QStringLiteral("node-old");
    older.useDate = 100;
    Node latest = node();
    latest.useDate = 200;
    // The older node is put first, so simply taking the first of the list would pick the wrong
    // one; 200 beats 100 and the latest node wins.
    runTask(storage.clearAndInsertNodes({older, latest}));
    Q_EMIT m_recording.menuItemClicked(TrayMixin::kConnectItem, QStringLiteral("Connect"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return c.isConnected(); }, 15s)) << h.logText().toStdString();
    EXPECT_TRUE(h.running());
    EXPECT_TRUE(m_sink->events.empty());
    // The tray's connect, like the button's, makes the node current and stores its use date.
    // The node came with an old use date (200); wait for the new one, not the one it had.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return connection().currentNode() && connection().currentNode()->useDate.value_or(0) > latest.useDate;
    }));
    EXPECT_EQ(connection().currentNode()->nodeid, latest.nodeid);
    const qint64 used = runTask(storage.getLatestUsedNode())->useDate.value_or(0);
    // Use dates are in epoch seconds. The stored date must lie no more than 60 seconds back, which
    // the old value of 200 cannot satisfy.
    EXPECT_GE(used, QDateTime::currentSecsSinceEpoch() - 60);
    // The node in memory and the row in storage must carry the same date, not two separately taken
    // times.
    EXPECT_EQ(connection().currentNode()->useDate, used);
    EXPECT_EQ(runTask(storage.getLatestUsedNode())->nodeid, latest.nodeid);

    Q_EMIT m_recording.menuItemClicked(TrayMixin::kDisconnectItem, QStringLiteral("Disconnect"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !c.isConnected(); }));
    EXPECT_FALSE(h.running());
}

TEST_F(TrayTest, TheIconTellsOfALostOrFailedConnectionOnlyWhileTheWindowIsHidden) {
    S::load(LocaleId::parse(QStringLiteral("en")));
    signIn();
    // A healthy core: the user's own disconnect says nothing, window shown or hidden.
    host();
    auto& c = tray();
    runTask(c.initSystemTray());
    ASSERT_TRUE(c.trayCreated());
    connectNow(c);
    m_window->hide();
    runTask(c.stopVpn());
    EXPECT_FALSE(c.isConnected());
    // The absence of a message cannot be waited for, so the loop is given 200 ms in which a late
    // one could still show up.
    testsupport::spin(200ms);
    EXPECT_TRUE(m_recording.messages.isEmpty()) << m_recording.messages.join('|').toStdString();

    // No core to start: a failed connect is toasted; hidden, the icon says so too. (One
    // host end at a time: the old one lets go of the bridge as it goes.)
    m_host.reset();
    host(false);
    QFile::remove(m_dir.filePath(QStringLiteral("h/host/core/velunar-core")));  // the first host's copy
    m_window->show();
    const auto config = runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    // A failed connect gives an empty optional, not an error number. The window is visible here,
    // so the tray must stay silent; the same call is repeated below with it hidden.
    EXPECT_FALSE(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config)).has_value());
    EXPECT_TRUE(m_recording.messages.isEmpty());
    m_window->hide();
    EXPECT_FALSE(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config)).has_value());
    ASSERT_EQ(m_recording.messages.size(), 1);
    // Only the start of the code is fixed, so the check accepts any error whose code begins with
    // E3.
    EXPECT_TRUE(m_recording.messages[0].startsWith(QStringLiteral("Velunar: Could not connect (error code E3")))
        << m_recording.messages[0].toStdString();

    // A core that keeps dying: the host restarts it, gives up, and reports; the app finds the
    // tunnel gone and the icon tells of the lost connection.
    velunar::host::SessionTiming quick;
    // The core dies 250 ms after its start, so short waits let the host notice each death, restart
    // and give up well within the 20 seconds allowed below.
    quick.monitorFirstWait = 100ms;
    quick.monitorPoll = 50ms;
    quick.restartStep = 50ms;
    m_host.reset();
    auto& h = host(true, QStringLiteral("{\"die_after_ms\": 250}"), quick);
    // Hooked up before connecting, so that what the host logs from the first death onwards can
    // reach the error sender.
    h.log->setHook(h.channel->errorSender());
    // Drops the message of the failed connect, so the count below covers the lost connection
    // alone. The window is still hidden from that step, which the message depends on.
    m_recording.messages.clear();
    connectNow(c);
    ASSERT_TRUE(c.isConnected());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !c.isConnected(); }, 20s)) << h.logText().toStdString();
    // Exactly one message, however many times the core was restarted before the host gave up.
    ASSERT_EQ(m_recording.messages.size(), 1) << m_recording.messages.join('|').toStdString();
    EXPECT_EQ(m_recording.messages[0],
              QStringLiteral("Velunar: The connection was lost (error code E3008). Open Velunar to reconnect."));
    EXPECT_FALSE(connection().connectedSince().has_value());
}
