// The home controller's rules against the devserver, the real node store and a scripted host
// on the real channel: node taps, switches and their fall-back, the connect button's first
// press, refreshes with an expired record, and node answers that must change nothing.
#include "home_fixture.h"

#include "common_widgets/refresh_controller.h"

#include <QTcpServer>
#include <QWidget>

#include <set>

using namespace hometest;
using testsupport::runTask;
using testsupport::spinUntil;

namespace {

// Adds a real window to the home fixture so that overlay toasts have somewhere to appear. Two
// kinds of message are kept apart: the controller's own toasts, such as "Connected", go to uiLog,
// while the coded connect errors are collected in overlayToasts.
class HomeControllerTest : public HomeFixture {
protected:
    // The window has to exist before DialogUtils and OverlayToasts are given a pointer to it.
    void SetUp() override {
        HomeFixture::SetUp();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 600);
        m_window->show();
        DialogUtils::setHostWindow(m_window.get());
        overlayToasts = std::make_unique<OverlayToasts>(m_window.get());
    }
    // Works backwards: the base fixture finishes first, while the window is still there for late
    // toasts. Then the toast collector goes and DialogUtils lets go of the window, and only then
    // is it deleted, so nobody keeps a pointer to a dead widget.
    void TearDown() override {
        HomeFixture::TearDown();
        overlayToasts.reset();
        DialogUtils::setHostWindow(nullptr);
        m_window.reset();
    }

    // Signed in, nodes loaded from the devserver, calls so far forgotten.
    HomeController* ready() {
        HomeController* c = makeController();
        signIn(c);
        runTask(c->fetchNodes());
        // An EXPECT because gtest's fatal checks can only be used in functions that return void,
        // and this one returns the controller.
        EXPECT_FALSE(c->allNodes().empty());
        // Signing in and loading nodes may leave traces of their own. Forgetting them lets a test
        // compare the complete list of host calls and toasts with what its own steps caused.
        host->calls.clear();
        uiLog = {};
        return c;
    }

    // Connected to `node` through the connect button's path.
    void connectTo(HomeController* c, const Node& node) {
        // Needs a disconnected controller. The tap then merely selects the node and fastConnect
        // starts it; on a live connection the tap would switch and the press would disconnect. The
        // first-installation notice must be used up too, which signIn does by default.
        runTask(c->toggleConnect(node));
        runTask(c->fastConnect(*c->currentNode()));
        // A fatal check in a helper leaves only the helper. A test calling connectTo would carry
        // on after such a failure, so later messages in the same test may just be its
        // consequences.
        ASSERT_TRUE(c->isConnected());
        ASSERT_EQ(c->currentNode()->nodeid, node.nodeid);
        host->calls.clear();
        uiLog = {};
    }

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<OverlayToasts> overlayToasts;
};

}  // namespace

TEST_F(HomeControllerTest, TapWhileDisconnectedOnlyMovesTheConnectBar) {
    HomeController* c = ready();
    const Node tokyo = nodeNamed(c, "Tokyo 01");
    const Node london = nodeNamed(c, "London 01");
    for (const Node& node : {tokyo, london}) {
        // The value serves as a change counter for the connect bar. It is read before the tap and
        // compared for inequality afterwards, since how far it moves is of no interest.
        const int before = c->getMultiIdValue({HomeController::kUpdateConnect});
        runTask(c->toggleConnect(node));
        EXPECT_EQ(c->currentNode()->nodeid, node.nodeid);
        EXPECT_NE(c->getMultiIdValue({HomeController::kUpdateConnect}), before) << "the bar is rebuilt";
    }
    EXPECT_FALSE(c->isConnected());
    // A tap without a connection must not enter the switching state, because further taps are
    // ignored for as long as that state lasts.
    EXPECT_FALSE(c->isSwitching());
    EXPECT_TRUE(host->calls.empty()) << "a tap never reaches the host";
    EXPECT_TRUE(uiLog.toasts.isEmpty());
}

TEST_F(HomeControllerTest, TapOnTheConnectedNodeOnlyRebuildsTheBar) {
    HomeController* c = ready();
    const Node tokyo = nodeNamed(c, "Tokyo 01");
    connectTo(c, tokyo);
    // Read again after connecting, because connecting may move the counter as well and would hide
    // a tap that rebuilt nothing.
    const int before = c->getMultiIdValue({HomeController::kUpdateConnect});
    runTask(c->toggleConnect(tokyo));
    EXPECT_TRUE(c->isConnected());
    EXPECT_FALSE(c->isSwitching());
    EXPECT_EQ(c->currentNode()->nodeid, tokyo.nodeid);
    EXPECT_NE(c->getMultiIdValue({HomeController::kUpdateConnect}), before);
    // connectTo cleared the call list, so an empty list means the tap caused neither a switch nor
    // a stop and restart.
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(uiLog.toasts.isEmpty());
}

TEST_F(HomeControllerTest, TapsDuringASwitchAreIgnored) {
    HomeController* c = ready();
    connectTo(c, nodeNamed(c, "Tokyo 01"));
    // The host holds its answer to the switch until the test lets it go.
    std::optional<tressel::MethodResult> held;
    host->overrides["switchNode"] = [&](const tressel::MethodCall&, tressel::MethodResult r) { held = std::move(r); };

    const Node osaka = nodeNamed(c, "Osaka 01");
    bool done = false;
    // Started without runTask, which would wait for an answer that the test itself has yet to
    // give. The flag tells later when the switch is over.
    c->toggleConnect(osaka).then([&] { done = true; });
    // Waits until the request has reached the host. From then on the switch is certainly in
    // progress, and held contains a reply that can be sent.
    ASSERT_TRUE(spinUntil([&] { return held.has_value(); }));
    EXPECT_TRUE(c->isSwitching());

    // Taps on other nodes, the node being switched to and the previous one change nothing.
    for (const char* name : {"London 01", "Osaka 01", "Tokyo 01"}) {
        // Each ignored tap finishes at once although the switch is still pending, otherwise
        // runTask would not return. The selected node is already Osaka here, before the host has
        // agreed to it.
        runTask(c->toggleConnect(nodeNamed(c, name)));
        EXPECT_EQ(c->currentNode()->nodeid, osaka.nodeid) << name;
        EXPECT_TRUE(c->isSwitching()) << name;
    }
    // 0 is the host's code for success, the same value startVpn and switchNode hand on when they
    // work.
    held->success(int32_t{0});
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(c->isSwitching());
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(c->currentNode()->nodeid, osaka.nodeid);
    // Four taps led to one switch. No startVpn means the running tunnel was moved over and not
    // rebuilt.
    EXPECT_EQ(host->count("switchNode"), 1);
    EXPECT_EQ(host->count("startVpn"), 0);
    EXPECT_EQ(uiLog.toasts, QStringList{"Connected"});
}

TEST_F(HomeControllerTest, UnresolvableNodeKeepsThePreviousOneConnectedWithoutAMessage) {
    HomeController* c = ready();
    const Node tokyo = nodeNamed(c, "Tokyo 01");
    connectTo(c, tokyo);
    overlayToasts->messages.clear();
    // Works on a copy: the id is still London's, and only the address is replaced by one that
    // cannot be resolved.
    Node gone = nodeNamed(c, "London 01");
    gone.nodeIp = QStringLiteral("gone.nodes.invalid");  // the resolver has no answer for it
    runTask(c->toggleConnect(gone));

    // The selection goes back to Tokyo because the switch never got as far as the host. That
    // differs from a switch the host refuses, covered by the next test, where the new node stays
    // selected.
    EXPECT_EQ(c->currentNode()->nodeid, tokyo.nodeid);
    EXPECT_TRUE(c->isConnected());
    EXPECT_FALSE(c->isSwitching());
    EXPECT_TRUE(host->calls.empty()) << "neither a switch nor a reconnect";
    EXPECT_TRUE(uiLog.toasts.isEmpty());
    EXPECT_TRUE(overlayToasts->messages.isEmpty()) << overlayToasts->messages.join(", ").toStdString();
}

TEST_F(HomeControllerTest, FailedHotSwitchFallsBackToStopAndAFullConnect) {
    // Both rounds let the hot switch fail and differ only in whether the full connect after it
    // succeeds.
    struct Case {
        const char* name;
        bool startSucceeds;
    };
    for (const Case& k : {Case{"reconnect works", true}, Case{"reconnect fails", false}}) {
        SCOPED_TRACE(k.name);
        // In the second round the controller of the first is still there, connected or not. It is
        // disposed of and deleted before the host's state and the connection are reset, so nothing
        // of the first round acts on the second.
        if (m_controller) {
            m_controller->dispose();
            delete m_controller.data();
        }
        host->overrides.clear();
        host->running = false;
        freshConnection();
        HomeController* c = ready();
        connectTo(c, nodeNamed(c, "Tokyo 01"));
        // Use dates are whole seconds, so Tokyo's mark could tie with Singapore's.
        runTask(AppStorage::instance().clearRecentUse());
        // An error answer, not a missing one, is what sends the controller on to the stop and the
        // full connect.
        host->overrides["switchNode"] = [](const tressel::MethodCall&, tressel::MethodResult r) {
            r.error("switchNode", "Failed to write to the core");
        };
        // With no override in place the scripted host accepts the start, so the working round
        // needs no setup here.
        if (!k.startSucceeds) {
            host->overrides["startVpn"] = [](const tressel::MethodCall&, tressel::MethodResult r) {
                r.error("startVpn", "Failed to start core process.");
            };
        }
        const Node singapore = nodeNamed(c, "Singapore 01");
        runTask(c->toggleConnect(singapore));

        // The order is the point: the hot switch is tried first, the old tunnel is then stopped,
        // and only after that is the new one started. Each appears once, so a failed start is not
        // repeated.
        EXPECT_EQ(host->methods(), (std::vector<std::string>{"switchNode", "stopVpn", "startVpn"}));
        EXPECT_EQ(host->lastArg("startVpn", "host"), "127.0.0.1");
        // The fallback cannot reuse the refused switch. It sends a complete start with the
        // resolved address and a configuration that holds the proxy outbound.
        EXPECT_NE(host->lastArg("startVpn", "config").find("\"shadowsocks\""), std::string::npos);
        EXPECT_FALSE(c->isSwitching());
        EXPECT_EQ(c->currentNode()->nodeid, singapore.nodeid) << "the new node stays selected";
        EXPECT_EQ(c->isConnected(), k.startSucceeds);
        // Recent use was cleared after Tokyo connected, so whatever is found here was written by
        // the fallback. In the failing round nothing may be found.
        const auto latest = runTask(AppStorage::instance().getLatestUsedNode());
        if (k.startSucceeds) {
            EXPECT_EQ(uiLog.toasts, QStringList{"Connected"});
            ASSERT_TRUE(latest.has_value());
            EXPECT_EQ(latest->nodeid, singapore.nodeid) << "use date recorded";
        } else {
            EXPECT_TRUE(uiLog.toasts.isEmpty());
            EXPECT_FALSE(latest.has_value()) << "a failed reconnect records no use";
        }
    }
}

TEST_F(HomeControllerTest, FirstPressAfterInstallationOnlyShowsTheNotice) {
    HomeController* c = makeController();
    // Leaves the first-installation mark set, which signIn would otherwise clear. The check two
    // lines down makes sure the test starts from that state.
    signIn(c, /*markInstalled=*/false);
    runTask(c->fetchNodes());
    ASSERT_TRUE(StorageUtil::firstInstall());
    runTask(c->toggleConnect(nodeNamed(c, "Tokyo 01")));

    // The press uses up the mark and does nothing else, although the account and the node would
    // allow a connect. The tap before it is needed because currentNode() is dereferenced here.
    runTask(c->fastConnect(*c->currentNode()));
    EXPECT_EQ(uiLog.notices, 1);
    EXPECT_TRUE(uiLog.toasts.isEmpty());
    EXPECT_TRUE(host->calls.empty()) << "the first press connects nothing";
    EXPECT_FALSE(c->isConnected());
    EXPECT_FALSE(StorageUtil::firstInstall());

    // The next press connects as usual, without the notice.
    runTask(c->fastConnect(*c->currentNode()));
    EXPECT_EQ(uiLog.notices, 1);
    EXPECT_EQ(host->methods(), std::vector<std::string>{"startVpn"});
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(uiLog.toasts, QStringList{"Connected"});
}

TEST_F(HomeControllerTest, ConnectButtonWithoutSignInOrMembershipSendsNothing) {
    HomeController* c = makeController();
    // Cleared by hand because nobody is signed in yet; otherwise the first press would show the
    // installation notice and never reach the sign-in check.
    StorageUtil::setFirstInstall(false);
    runTask(c->fetchNodes());
    runTask(c->toggleConnect(nodeNamed(c, "Tokyo 01")));

    // Signed out: the toast, then the sign-in page once it has closed.
    runTask(c->fastConnect(*c->currentNode()));
    EXPECT_EQ(uiLog.toasts, QStringList{"Not Logged In"});
    EXPECT_EQ(uiLog.pushes, QStringList{"/login"});

    // Signed in with the membership run out: the toast, then the shop's tab.
    signIn(c);
    // Replaces the record with one whose expireTime lies 60'000ms, one minute, in the past. Being
    // signed in is then no longer enough, and the press ends at the membership check.
    storeRecord(Json{{"expireTime", UserInfoStorage::nowMs() - 60'000}, {"uuid", "u-1"}, {"nodeGroup", "1"}});
    uiLog = {};
    runTask(c->fastConnect(*c->currentNode()));
    EXPECT_EQ(uiLog.toasts, QStringList{"Service Unavailable. Please Subscribe."});
    EXPECT_EQ(uiLog.jumps, std::vector<int>{HomeController::kShopTab});
    EXPECT_TRUE(uiLog.pushes.isEmpty());
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(HomeControllerTest, ConnectedButtonPressDisconnects) {
    HomeController* c = ready();
    connectTo(c, nodeNamed(c, "Tokyo 01"));
    // The same call that connected a moment ago now disconnects, because fastConnect decides by
    // the current connection state.
    runTask(c->fastConnect(*c->currentNode()));
    EXPECT_EQ(host->methods(), std::vector<std::string>{"stopVpn"});
    EXPECT_FALSE(c->isConnected());
    EXPECT_EQ(uiLog.toasts, QStringList{"Disconnected"});
}

TEST_F(HomeControllerTest, EveryRefreshDisconnectsWhenTheStoredRecordHasNoTimeLeft) {
    // expiresInMs is relative to now, so -3'600'000 is an hour ago. Without a value no record is
    // stored. stops covers two refreshes, which makes 2 one stop for each.
    struct Case {
        const char* name;
        std::optional<qint64> expiresInMs;  // none: no record stored (signed out)
        int stops;                          // for two refreshes
    };
    const Case cases[] = {
        {"expired record", -3'600'000, 2},
        {"no record", std::nullopt, 2},
        {"an hour left", 3'600'000, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without this the expired record of the first row would still be stored when the row that
        // needs no record runs.
        testsupport::runTask(UserInfoStorage::clear());
        if (k.expiresInMs) {
            storeRecord(Json{{"expireTime", UserInfoStorage::nowMs() + *k.expiresInMs}, {"uuid", "u-1"}});
        }
        HomeController* c = makeController();
        host->calls.clear();
        // No row ever connects, so the stops come from the state of the record alone and not from
        // a tunnel being up. The second refresh shows that the stop is repeated each time and not
        // sent just once.
        runTask(c->refreshRequest());
        runTask(c->refreshRequest());
        EXPECT_EQ(host->count("stopVpn"), k.stops);
        // Let the refreshes' backend calls finish before the next round.
        testsupport::spin(300ms);
        // A controller left over from this row could react to the record stored for the next one,
        // so it is shut down and deleted first.
        m_controller->dispose();
        delete m_controller.data();
    }
}

TEST_F(HomeControllerTest, NodeAnswersWithoutUsableNodesChangeNothing) {
    HomeController* c = ready();
    // A favorite and a recent mark are set beforehand. If a bad answer rewrote the list, the marks
    // would be lost or changed and the comparisons below would show it.
    runTask(c->toggleFavorite(nodeNamed(c, "Tokyo 01")));
    runTask(c->toggleRecent(nodeNamed(c, "London 01")));
    const auto storedBefore = runTask(AppStorage::instance().getAllNodes());
    const auto favoritesBefore = runTask(AppStorage::instance().getFavorites());
    const auto inMemoryBefore = c->allNodes();
    ASSERT_EQ(favoritesBefore.size(), 1u);

    struct Case {
        const char* name;
        Json body;
    };
    // Three ways for an answer to be useless: it succeeds with no nodes, it succeeds with an entry
    // whose nodePort is a number where a Node holds text, or the backend itself reports a failure.
    const Case cases[] = {
        {"empty list", Json{{"code", 200}, {"msg", ""}, {"data", Json::array()}}},
        {"an entry of the wrong shape",
         Json{{"code", 200}, {"msg", ""}, {"data", Json::array({Json{{"nodeid", "x"}, {"nodePort", 8388}}})}}},
        {"backend failure", Json{{"code", 500}, {"msg", "down"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        s_server->clearFaults();
        s_server->setFault({{"path", "/v4/api/system/system_node"}, {"body", k.body}});
        runTask(c->fetchNodes());
        // Storage and memory are compared separately, since a bad answer could wipe one and leave
        // the other intact.
        EXPECT_EQ(runTask(AppStorage::instance().getAllNodes()), storedBefore);
        EXPECT_EQ(runTask(AppStorage::instance().getFavorites()), favoritesBefore);
        EXPECT_EQ(c->allNodes(), inMemoryBefore);
        EXPECT_EQ(c->favoriteList(), favoritesBefore);
    }
    s_server->clearFaults();
}

TEST_F(HomeControllerTest, MarksSurviveAListReplacement) {
    HomeController* c = ready();
    const Node tokyo = nodeNamed(c, "Tokyo 01");
    runTask(c->toggleConnect(tokyo));
    // A refresh replaces every row (new row ids) while the node stays selected.
    runTask(c->fetchNodes());
    // Confirms that the row ids really changed. Without that the test would prove nothing about
    // marks finding a node by anything other than its old row.
    ASSERT_NE(nodeNamed(c, "Tokyo 01").id, tokyo.id);
    runTask(c->fastConnect(*c->currentNode()));
    ASSERT_TRUE(c->isConnected());
    const auto latest = runTask(AppStorage::instance().getLatestUsedNode());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->nodeid, tokyo.nodeid) << "the use date lands on the node's current row";

    // A favorite toggled from a list built before the replacement lands too.
    const Node staleLondon = nodeNamed(c, "London 01");
    runTask(c->fetchNodes());
    // staleLondon still carries the row id from before the second fetch. The favorite has to be
    // matched by nodeid, which stays the same when the list is replaced.
    runTask(c->toggleFavorite(staleLondon));
    ASSERT_EQ(c->favoriteList().size(), 1u);
    EXPECT_EQ(c->favoriteList().front().nodeid, staleLondon.nodeid);
}

TEST_F(HomeControllerTest, NodesAreGroupedByCountryInListOrder) {
    HomeController* c = ready();
    QStringList countries;
    // The groups come as a sequence of pairs and not as a sorted map. The expected order has
    // Singapore after United States, so it follows the list and not the alphabet.
    for (const auto& [country, nodes] : c->nodeMap()) countries << country;
    EXPECT_EQ(countries,
              (QStringList{"Japan", "United States", "Singapore", "Germany", "United Kingdom", "Hong Kong"}));
    EXPECT_EQ(c->nodeMap()[0].second.size(), 2u);
    // A random pick always comes from its own group.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(c->randomNodeOf(1)->country, QStringLiteral("United States"));
    // An index past the last group gives no node instead of reading outside the list.
    EXPECT_FALSE(c->randomNodeOf(99).has_value());
}

// The groups point into the one list: they see its marks at once and never the list it replaced.
TEST_F(HomeControllerTest, GroupsReadTheCurrentList) {
    HomeController* c = ready();
    // Checks by address that a pointer lies between the first and last element of the current
    // list. An equal copy elsewhere does not count. The empty case comes first because front() and
    // back() need at least one element.
    const auto inList = [c](const Node* n) {
        const auto& all = c->allNodes();
        return !all.empty() && n >= &all.front() && n <= &all.back();
    };
    // Hands out the pointer stored in the group, not a copy of the node. It is good only until the
    // list is replaced, so the test reads tokyo before it calls loadNodes.
    const auto inGroups = [c](const QString& name) -> const Node* {
        for (const auto& [country, nodes] : c->nodeMap()) {
            for (const Node* n : nodes) {
                if (n->name == name) return n;
            }
        }
        return nullptr;
    };
    runTask(c->toggleFavorite(nodeNamed(c, "Tokyo 01")));
    const Node* tokyo = inGroups(QStringLiteral("Tokyo 01"));
    ASSERT_NE(tokyo, nullptr);
    EXPECT_TRUE(tokyo->favoriteDate.has_value());

    // A copy is needed: a reference to allNodes() would show the new list after the reload, and
    // the comparison at the end would compare it with itself.
    const std::vector<Node> before = c->allNodes();
    runTask(c->loadNodes());  // a fresh read replaces the list
    size_t grouped = 0;
    for (const auto& [country, nodes] : c->nodeMap()) {
        for (const Node* n : nodes) {
            EXPECT_TRUE(inList(n)) << n->name.value_or(QString()).toStdString();
            // A node without a country is expected under an empty heading, so the missing value is
            // read as an empty string.
            EXPECT_EQ(n->country.value_or(QString()), country);
            ++grouped;
        }
    }
    // Every grouped pointer was checked against the list, and the total equals the list's size, so
    // no node was left out of the groups.
    EXPECT_EQ(grouped, before.size());
    EXPECT_EQ(c->allNodes(), before);
}

TEST_F(HomeControllerTest, TakeOverSignsOutAndStartsOver) {
    HomeController* c = ready();
    connectTo(c, nodeNamed(c, "Tokyo 01"));
    ASSERT_TRUE(runTask(AppStorage::instance().getLatestUsedNode()).has_value());
    // Another device took the account over: the next check signs out and starts over.
    Json record = UserInfoStorage::loadUserInfo()->toJson();
    record["isKickedOut"] = true;
    storeRecord(record);
    // The check finds the mark in the stored record, which is why setting the field there is
    // enough to play the take-over.
    runTask(c->checkKickedOut());
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(c->isConnected());
    // At least one stop is required. The exact number is left open, since signing out and starting
    // over may each send one.
    EXPECT_GE(host->count("stopVpn"), 1);
    EXPECT_FALSE(runTask(AppStorage::instance().getLatestUsedNode()).has_value()) << "recent use cleared";
    EXPECT_FALSE(c->currentNode().has_value());
    testsupport::spin(300ms);
}

TEST_F(HomeControllerTest, PullToRefreshEndsWhenTheRefreshHasRun) {
    HomeController* c = makeController();
    RefreshController* refresh = c->refreshController();
    ASSERT_NE(refresh, nullptr);
    refresh->requestRefresh();
    // requestRefresh returns at once with the refresh under way, so the second request below
    // arrives while the first is still running.
    EXPECT_TRUE(refresh->isRefreshing());
    refresh->requestRefresh();  // ignored while one runs
    ASSERT_TRUE(spinUntil([&] { return refresh->state() == RefreshController::State::completed; }));
    // Nobody is signed in, and a refresh then sends exactly one stop. The count of stops is
    // therefore the count of refreshes, and 1 shows the second request was dropped.
    EXPECT_EQ(host->count("stopVpn"), 1) << "one refresh, signed out";
    EXPECT_TRUE(refresh->lastUpdated().isValid());
    testsupport::spin(300ms);
}

// ---- latency, the country pick and auto-connect ---------------------------------------------

namespace {

// The id doubles as the name, and the port is turned into the text a Node holds. Nodes made with
// the default country all fall into one group, which the country pick test relies on.
Node localNode(const QString& id, int port, const QString& country = QStringLiteral("Japan")) {
    Node n;
    n.nodeid = id;
    n.name = id;
    n.country = country;
    n.flag = QStringLiteral("jp");
    n.nodeIp = QStringLiteral("127.0.0.1");
    n.nodePort = QString::number(port);
    n.nodeMethod = QStringLiteral("chacha20-ietf-poly1305");
    return n;
}

// Lets the system choose a free port and then closes the listener, so that connections to the
// number are refused. The port is read before close(), because a closed server reports 0.
int refusingPort() {
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost));
    const int port = s.serverPort();
    s.close();
    return port;
}

}  // namespace

TEST_F(HomeControllerTest, CountryPickLandsOnAReachableNodeAndIsUniformBeforeAnyFigure) {
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost));
    HomeController* c = makeController();
    // Taken while the live server is still listening, so the system cannot hand out the same port
    // for both.
    const int dead = refusingPort();
    runTask(c->saveNode({localNode("dead-1", dead), localNode("dead-2", dead), localNode("live", live.serverPort()),
                         localNode("dead-3", dead)}));
    runTask(c->loadNodes());
    ASSERT_EQ(c->nodeMap().size(), 1u);

    // Nothing measured: every node of the group comes up.
    std::set<QString> drawn;
    // With four nodes drawn evenly, the chance that a given one is missing after 200 draws is 0.75
    // to the power of 200, about 1 in 10^25. A missing node therefore means the pick is not even.
    for (int i = 0; i < 200; ++i) drawn.insert(*c->randomNodeOf(0)->nodeid);
    EXPECT_EQ(drawn.size(), 4u);

    c->testLatency();
    ASSERT_TRUE(c->latency()->isRunning());
    // The figures can be read once the pass is over. Before that, result() may have nothing for a
    // node, and the lines below dereference it.
    ASSERT_TRUE(spinUntil([&] { return !c->latency()->isRunning(); }));
    ASSERT_TRUE(c->latency()->result(QStringLiteral("live"))->reachable());
    ASSERT_FALSE(c->latency()->result(QStringLiteral("dead-2"))->reachable());
    // An even pick would hit one of the three refusing nodes three times out of four, so 100 hits
    // on "live" show that the measured figures decide.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(c->randomNodeOf(0)->nodeid, QStringLiteral("live"));
    EXPECT_FALSE(c->randomNodeOf(1).has_value());
}

TEST_F(HomeControllerTest, ListRefreshesMeasureOnlyWhileDisconnectedAPullAlways) {
    int passes = 0;
    // Connected before ready(), because its fetch already starts the first pass. The signal also
    // fires when a pass ends, but false adds 0, so only starts are counted.
    QObject::connect(m_latency.get(), &NodeLatency::runningChanged, [&](bool running) { passes += running; });
    HomeController* c = ready();
    EXPECT_EQ(passes, 1) << "a list refresh while disconnected measures";
    ASSERT_TRUE(spinUntil([&] { return !c->latency()->isRunning(); }));
    connectTo(c, nodeNamed(c, QStringLiteral("Tokyo 01")));
    runTask(c->fetchNodes());
    EXPECT_EQ(passes, 1) << "probes while connected would measure the tunnel";
    c->refreshController()->requestRefresh();
    ASSERT_TRUE(spinUntil([&] { return c->refreshController()->state() == RefreshController::State::completed; }));
    // Waits for the count because the measuring may begin after the refresh itself is reported as
    // completed.
    ASSERT_TRUE(spinUntil([&] { return passes == 2; })) << "a pull asks for figures whatever the state";
    EXPECT_EQ(host->count("startVpn"), 0);
}

TEST_F(HomeControllerTest, AutoConnectAtStartOnlyWhenOnSignedInWithTimeLeftAndOnce) {
    enum class Account { signedIn, signedOut, expired };
    // starts is the number of startVpn calls expected for the whole run, including the second list
    // load. A refused start still counts as one.
    struct Case {
        const char* name;
        bool setting;
        Account account;
        bool hostRefuses;
        int starts;
    };
    // "on and signed in" is the row that connects. The first three each take away one condition,
    // and the last keeps them all but lets the host refuse.
    const Case cases[] = {
        {"setting off", false, Account::signedIn, false, 0},
        {"signed out", true, Account::signedOut, false, 0},
        {"membership expired", true, Account::expired, false, 0},
        {"on and signed in", true, Account::signedIn, false, 1},
        {"a refused start is not tried again", true, Account::signedIn, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A previous run: signed in, Osaka used last.
        HomeController* before = ready();
        // Marks Osaka as the node used last, which is the one auto-connect is expected to pick in
        // the new run.
        runTask(before->toggleRecent(nodeNamed(before, QStringLiteral("Osaka 01"))));
        StorageUtil::setAutoConnect(k.setting);
        // Done after the previous run has loaded and marked its nodes, so in each row only the
        // account differs and the list is there all the same.
        if (k.account == Account::signedOut) runTask(StorageUtil::logout());
        if (k.account == Account::expired)
            storeRecord(Json{{"expireTime", UserInfoStorage::nowMs() - 60'000}, {"uuid", "u-1"}, {"nodeGroup", "1"}});
        if (k.hostRefuses) {
            host->overrides["startVpn"] = [](const tressel::MethodCall&, tressel::MethodResult r) {
                r.error("3003", "Failed to start core process");
            };
        }
        before->dispose();
        delete before;
        host->calls.clear();
        overlayToasts->messages.clear();

        // This run: the page shows, the list is there, and a refresh brings it again.
        freshConnection();
        HomeController* c = makeController();
        // Auto-connect hangs on the page's first appearance and not on the controller being
        // created, so the test has to make this call itself.
        c->onPagePostFrame();
        // The attempt is marked as made in every row, also where a condition is missing and
        // nothing is started. That gives all rows the same point to wait for.
        ASSERT_TRUE(spinUntil([&] { return c->autoConnectTried(); }));
        // Waits for the connection to settle either way, so the second list load does not fall
        // into the middle of a connect.
        ASSERT_TRUE(spinUntil([&] { return c->connection().state() == ConnectionService::State::Disconnected
                                           || c->isConnected(); }));
        // Brings the list a second time, the moment when a repeated auto-connect would happen. The
        // 200ms after it give an unwanted second start time to reach the host before the count.
        runTask(c->fetchNodes());
        testsupport::spin(200ms);

        EXPECT_EQ(host->count("startVpn"), k.starts);
        if (k.starts == 1 && !k.hostRefuses) {
            EXPECT_TRUE(c->isConnected());
            EXPECT_EQ(c->currentNode()->name, QStringLiteral("Osaka 01"));
        }
        if (k.hostRefuses) {
            EXPECT_FALSE(c->isConnected());
            // The usual coded toast, once.
            EXPECT_TRUE(spinUntil([&] { return !overlayToasts->messages.isEmpty(); }));
            // Exactly one toast, so a retry hidden behind the same error would show up here too.
            // The joined text in the message tells which ones appeared.
            ASSERT_EQ(overlayToasts->messages.size(), 1) << overlayToasts->messages.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(overlayToasts->messages[0].startsWith(QStringLiteral("错误代码 E3")));
        }
        // The overrides, the host's running state and the stored setting all outlast the
        // controller. Left as they are, the refused start or the enabled auto-connect would reach
        // into the next row's preparation.
        host->overrides.clear();
        host->running = false;
        c->dispose();
        delete c;
        StorageUtil::setAutoConnect(false);
    }
}
