// The connection behaviour against the real host channel handler and the stand-in core.
#include "connect_fixture.h"
#include "tests/support/build_paths.h"

#include "app/app_utils/connection/connect_error.h"

#include "tests/support/devserver_process.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;
using testsupport::runTask;

namespace {

// Gives a null QString when the file cannot be opened, so a missing core report or template does
// not fail here. The callers pass the text straight to Json::parse, and that is where the empty
// input shows up.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the keys in the order the object yields them. The start test compares the result with
// "type", "tag", "server", and so on, which is not alphabetical, so it holds only while Json keeps
// the order of the parsed text.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) {
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

// The lookup drops at most one final period and then needs an exact match. "Failed to start core
// process.." loses one dot, still ends in "process." and matches nothing, so it gives E9999. Case
// and leading blanks count, and the E9999 fallback also takes the absent message.
TEST(ConnectErrorTest, HostMessagesMapExactlyAfterOneTrailingPeriod) {
    // The message is optional because a null QString and no message at all are different inputs.
    // Each has its own row, and both must end at E9999.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("Failed to start core process."), QStringLiteral("E3003")},
        {QStringLiteral("Failed to start core process"), QStringLiteral("E3003")},
        {QStringLiteral("failed to start core process."), QStringLiteral("E9999")},   // case differs
        {QStringLiteral("Failed to start core process.."), QStringLiteral("E9999")},  // only one "." goes
        {QStringLiteral(" Failed to start core process"), QStringLiteral("E9999")},
        {QStringLiteral("VPN启动失败"), QStringLiteral("E3001")},
        {QStringLiteral("Failed to create pipe."), QStringLiteral("E3005")},
        {QStringLiteral("Velunar high-performance VPN core settings completed. Please restart your computer."),
         QStringLiteral("E3006")},
        {QStringLiteral("VPN Service check失败"), QStringLiteral("E3009")},
        {QStringLiteral("缺少启动参数，请下拉刷新节点"), QStringLiteral("E2005")},
        {QStringLiteral("Failed to set registry key 'Start'"), QStringLiteral("E4002")},
        {QStringLiteral("Failed to open or write hosts file"), QStringLiteral("E4003")},
        {QStringLiteral("Unknown error, please contact the administrator."), QStringLiteral("E9999")},
        {QStringLiteral("something else"), QStringLiteral("E9999")},
        {QString(), QStringLiteral("E9999")},
        {std::nullopt, QStringLiteral("E9999")},
    };
    for (const auto& [message, code] : cases) {
        EXPECT_EQ(ConnectError::fromPlatformMessage(message), code) << message.value_or("<null>").toStdString();
    }
    // Two codes stand for the two levels: E4003 is only a warning, while E3003 is an error. The
    // tests below check the same levels on the events that reach the sink.
    EXPECT_EQ(ConnectError::levelForErrorCode(QStringLiteral("E4003")), ReportLevel::Warning);
    EXPECT_EQ(ConnectError::levelForErrorCode(QStringLiteral("E3003")), ReportLevel::Error);
    // A category is the first two characters of a code, such as "E3" for E3003. A single "E" is
    // too short to have one. QString compares null and empty as equal, so either result passes.
    EXPECT_EQ(ConnectError::category(QStringLiteral("E")), QString());
}

using ConnectMixinTest = ConnectFixture;

// Every failing check shows its own code and nothing reaches the host.
TEST_F(ConnectMixinTest, ArgumentChecksRunInOrderBeforeTheHostIsAsked) {
    // The host is set up before the first row, so its log covers the whole table and the two
    // checks after the loop speak for all rows at once.
    auto& h = host();
    // A row is one call with its expected outcome. viaSwitch picks switchNode over startVpn; the
    // codes are the same for both, but the details from a switch carry a "switchNode" prefix,
    // which tells the two paths apart in a report.
    struct Case {
        const char* what;
        Node node;
        bool signedIn;
        bool viaSwitch;
        QString code;
        QString detail;
    };
    // Rows with more than one fault fix the order. "port 0 and no method" is also signed out, yet
    // only E2001 appears, so the port is looked at before the method and the sign-in. A port that
    // is absent is written as "port=null", and one that is not a number is quoted as it came.
    const Case cases[] = {
        {"port 0", node(QStringLiteral("127.0.0.1"), QStringLiteral("0")), true, false, "E2001", "port=0"},
        {"port 0 and no method", node(QStringLiteral("127.0.0.1"), QStringLiteral("0"), QString()), false, false,
         "E2001", "port=0"},
        {"no port", node(QStringLiteral("127.0.0.1"), std::nullopt), true, false, "E2001", "port=null"},
        {"port not a number", node(QStringLiteral("127.0.0.1"), QStringLiteral("80a")), true, false, "E2001",
         "port=80a"},
        {"empty method", node(QStringLiteral("127.0.0.1"), QStringLiteral("8388"), QString()), true, false, "E2002",
         "nodeid=node-1001"},
        {"no method", node(QStringLiteral("127.0.0.1"), QStringLiteral("8388"), std::nullopt), true, false, "E2002",
         "nodeid=node-1001"},
        {"signed out", node(), false, false, "E2003", "loginUuid is empty"},
        {"switch: port 0 and no method", node(QStringLiteral("127.0.0.1"), QStringLiteral("0"), QString()), false, true,
         "E2001", "switchNode port=0"},
        {"switch: empty method", node(QStringLiteral("127.0.0.1"), QStringLiteral("8388"), QString()), true, true,
         "E2002", "switchNode nodeid=node-1001"},
        {"switch: signed out", node(), false, true, "E2003", "switchNode loginUuid empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty uuid stands for being signed out. The sink and the toast list belong to the
        // fixture and would carry over from the previous row, so both are emptied before the call;
        // otherwise the count of exactly one event could not hold.
        signIn(c.signedIn ? QString::fromLatin1(kUuid) : QString());
        m_sink->events.clear();
        m_toasts.clear();
        LogCapture log;
        // Both calls are given an address, so name resolution plays no part and the refusal can
        // come only from the checks on the node and the account.
        const std::optional<int> result = c.viaSwitch
                                              ? runTask(controller().switchNode(c.node, QStringLiteral("127.0.0.1")))
                                              : runTask(controller().startVpn(c.node, QStringLiteral("127.0.0.1")));
        EXPECT_FALSE(result.has_value());
        // Fatal on purpose: the next line takes events[0], which must not be read from an empty
        // list.
        ASSERT_EQ(m_sink->events.size(), 1u);
        const ReportEvent& e = m_sink->events[0];
        EXPECT_EQ(e.message, QStringLiteral("ConnectError ") + c.code);
        EXPECT_EQ(e.level, ReportLevel::Error);
        EXPECT_EQ(e.tags.value(QStringLiteral("error_code")), c.code);
        EXPECT_EQ(e.tags.value(QStringLiteral("error_category")), c.code.left(2));
        // The detail goes to the report and the log, while the toast compared below holds the code
        // alone. For port "80a" the report says "port=80a" and the user sees just E2001.
        EXPECT_EQ(e.extras.value(QStringLiteral("detail")).toString(), c.detail);
        EXPECT_EQ(m_toasts, QStringList{QStringLiteral("错误代码 ") + c.code + QStringLiteral("，请重试")});
        EXPECT_TRUE(log.contains(QStringLiteral("[") + c.code + QStringLiteral("] ") + c.detail));
        EXPECT_FALSE(controller().isConnected());
    }
    EXPECT_FALSE(h.logText().contains(QStringLiteral("VPN START")));
    EXPECT_FALSE(h.running());
}

TEST_F(ConnectMixinTest, StartCheckSwitchStopThroughTheHost) {
    const QString report = m_dir.filePath(QStringLiteral("core-report.json"));
    auto& h = host(true, QStringLiteral("{\"report\":\"%1\"}").arg(report));
    auto& c = controller();
    // Only a change of the tag matters, not its value, so it is noted before the start and
    // compared for inequality afterwards.
    const int before = c.connectTag();

    // The configuration is built first and then handed to startVpn, so the text the core reports
    // can be traced back to this one call.
    const QString config = *runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    const std::optional<int> started = runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config));
    ASSERT_EQ(started, 0) << h.logText().toStdString();
    EXPECT_TRUE(c.isConnected());
    EXPECT_NE(c.connectTag(), before);
    EXPECT_TRUE(h.running());
    EXPECT_TRUE(m_toasts.isEmpty());

    // The core got the smart template with the node filled into its proxy outbound.
    const Json seen = Json::parse(Json::parse(readFile(report).toStdString())["config"].get<std::string>());
    // Takes the first shadowsocks outbound, the same one modifyShadowSocksConfig fills. If there
    // were none, proxy would stay null and the key comparison below would fail.
    Json proxy;
    for (const auto& out : seen["outbounds"]) {
        if (out["type"] == "shadowsocks") {
            proxy = out;
            break;
        }
    }
    EXPECT_EQ(keysOf(proxy), (std::vector<std::string>{"type", "tag", "server", "server_port", "method", "password"}));
    EXPECT_EQ(proxy["server"], "127.0.0.1");
    // The port is text in a Node, "8388", but must arrive in the configuration as the number 8388.
    // The password is the uuid of the signed-in account, not something taken from the node.
    EXPECT_EQ(proxy["server_port"], 8388);
    EXPECT_EQ(proxy["method"], "chacha20-ietf-poly1305");
    EXPECT_EQ(proxy["password"], kUuid);
    EXPECT_EQ(seen["route"]["final"], "proxy");
    // The host dropped the IPv6 address of the tun inbound; nothing else of it.
    EXPECT_FALSE(seen["inbounds"][0].contains("inet6_address"));
    EXPECT_EQ(seen["inbounds"][0]["inet4_address"], "172.19.0.1/30");

    // The answer is an optional, so comparing with a set true also fails when the host gives no
    // answer at all, which a plain truth test on the optional would let through.
    EXPECT_EQ(runTask(c.checkVpn()), std::optional<bool>(true));
    EXPECT_EQ(
        runTask(c.switchNode(node(QStringLiteral("127.0.0.2"), QStringLiteral("8389")), QStringLiteral("127.0.0.2"))),
        0);
    EXPECT_TRUE(c.isConnected());  // a switch leaves the flag to its caller

    // stopVpn(false) takes the tunnel down but leaves the connected flag, so the flag and the host
    // disagree here for a moment. The plain stopVpn() that follows finds the host already stopped
    // and must still clear the flag.
    runTask(c.stopVpn(false));
    EXPECT_TRUE(c.isConnected());
    EXPECT_FALSE(h.running());
    runTask(c.stopVpn());
    EXPECT_FALSE(c.isConnected());
    EXPECT_EQ(runTask(c.checkVpn()), std::optional<bool>(false));
    // A start, a check, a switch and two stops that all work must not leave a single event in the
    // sink.
    EXPECT_TRUE(m_sink->events.empty());
}

TEST_F(ConnectMixinTest, HostFailuresBecomeCodedErrorsAndWarnings) {
    // Without a core the host has nothing to launch and answers the start with "Failed to start
    // core process.". That text is what fromPlatformMessage turns into E3003.
    host(/*withCore=*/false);
    auto& c = controller();
    // The flag is raised beforehand so that the false after the failed start proves startVpn
    // cleared it. From the initial state the check would pass even if nothing had touched the
    // flag.
    c.updateConnectStatus(true);
    LogCapture log;
    const auto config = runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config)).has_value());
    EXPECT_FALSE(c.isConnected());
    auto failed = events(QStringLiteral("ConnectError E3003"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, ReportLevel::Error);
    EXPECT_EQ(failed[0].tags.value(QStringLiteral("error_category")), QStringLiteral("E3"));
    EXPECT_EQ(failed[0].extras.value(QStringLiteral("detail")).toString(),
              QStringLiteral("Failed to start core process."));
    EXPECT_TRUE(log.contains(QStringLiteral("[E3003] Failed to start core process.")));

    // A system-preparation failure is shown the same way but reported as a warning.
    c._showError(ConnectError::fromPlatformMessage(QStringLiteral("Failed to open or write hosts file")),
                 QStringLiteral("Failed to open or write hosts file"));
    auto warned = events(QStringLiteral("ConnectError E4003"));
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, ReportLevel::Warning);
    EXPECT_EQ(warned[0].tags.value(QStringLiteral("error_code")), QStringLiteral("E4003"));
    EXPECT_EQ(warned[0].tags.value(QStringLiteral("error_category")), QStringLiteral("E4"));
    // The list is not cleared in between, so it holds both toasts in the order they were shown.
    // They differ only in the code: the lower level of E4003 affects the report and not what the
    // user sees.
    EXPECT_EQ(m_toasts,
              (QStringList{QStringLiteral("错误代码 E3003，请重试"), QStringLiteral("错误代码 E4003，请重试")}));

    // The user sees the code only; a detail that is absent is left out of the report.
    c._showError(QStringLiteral("E9999"), std::nullopt);
    EXPECT_FALSE(events(QStringLiteral("ConnectError E9999"))[0].extras.contains(QStringLiteral("detail")));
}

TEST_F(ConnectMixinTest, AStartWithoutAReplyAsksTheHostOnce) {
    // Even added up, the three limits come to 900ms, well under the 3000ms handshake limit given
    // to the host below. The app therefore gives up first, and the failure is its own timeout and
    // not an answer from the host.
    m_connectionOptions.limits = ConnectLimits{300ms, 300ms, 300ms};
    // A core that never says it started: the host is still waiting when the app stops.
    velunar::host::SessionTiming timing;
    timing.handshakeLimit = 3000ms;
    auto& h = host(true, QStringLiteral("{\"marker\":\"never\"}"), timing);
    auto& c = controller();
    // Raised first for the same reason as in the host failure test: the false further down has to
    // come from the timed-out start.
    c.updateConnectStatus(true);
    const auto config = runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"), config)).has_value());
    EXPECT_FALSE(c.isConnected());
    auto timedOut = events(QStringLiteral("ConnectError E3010"));
    ASSERT_EQ(timedOut.size(), 1u);
    // Only the fixed start of the detail is compared, since what follows the colon is not part of
    // the expectation.
    EXPECT_TRUE(timedOut[0]
                    .extras.value(QStringLiteral("detail"))
                    .toString()
                    .startsWith(QStringLiteral("startVpn reply timeout: ")));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("错误代码 E3010，请重试")});
    Q_UNUSED(h);
}

TEST_F(ConnectMixinTest, ALateTunnelFoundByTheStatusCheckCountsAsConnected) {
    m_connectionOptions.limits = ConnectLimits{200ms, 2000ms, 200ms};
    // A host that keeps "startVpn" unanswered but has the tunnel up when asked.
    auto [hostEnd, appEnd] = tressel::BinaryMessenger::createPair();
    // The channel name has to be the one PlatformService uses, or its calls would not arrive at
    // the handler below.
    tressel::MethodChannel hostChannel(hostEnd.get(), PlatformService::kChannelName);
    // Every call other than checkVpn is parked here unanswered, so startVpn meets silence and not
    // an error. Its own wait has to run out before the status check can decide the result.
    std::vector<tressel::MethodResult> pending;
    hostChannel.setMethodCallHandler([&](const tressel::MethodCall& call, tressel::MethodResult result) {
        if (call.method == "checkVpn") {
            result.success(tressel::EncodableValue(true));
        } else {
            pending.push_back(result);
        }
    });
    // PlatformService now talks to this scripted end in place of the fixture's host. It gets a
    // bare pointer while the pair stays owned by this function, which is why the test detaches it
    // again on its last line.
    PlatformService::resetForTesting(appEnd.get());
    auto& c = controller();
    // The start itself gets no reply, but checkVpn then says true, and that turns the timeout into
    // the success value 0. No error may be shown or reported on the way.
    EXPECT_EQ(runTask(c.startVpn(node(), QStringLiteral("127.0.0.1"))), 0);
    EXPECT_TRUE(c.isConnected());
    EXPECT_TRUE(m_sink->events.empty());
    PlatformService::resetForTesting(nullptr);
}

TEST_F(ConnectMixinTest, ControllerDeletedWhileWaitingForTheHost) {
    // The core delays its start message by 400ms, which keeps the start pending long enough for
    // the controller to be deleted in the middle of it.
    host(true, QStringLiteral("{\"marker\":\"delay\",\"marker_delay_ms\":400}"));
    // This controller is created by hand because the test deletes it itself. It shares the
    // fixture's connection, which goes on living after the delete.
    auto* c = new ConnectController(&connection());
    const auto config = runTask(c->modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    bool done = false;
    // Starts at 7 so that an empty result at the end can only have been written by the
    // continuation.
    std::optional<int> result = 7;
    // A QCoro task starts running when it is called, so the start is already under way when this
    // line returns. The continuation writes to locals, so the test must stay in this function
    // until done is set.
    c->startVpn(node(), QStringLiteral("127.0.0.1"), config).then([&](std::optional<int> r) {
        result = r;
        done = true;
    });
    delete c;
    // The call has to finish even though its controller is gone. It comes back empty, without an
    // error event, although the host's answer may still be on its way when the controller is
    // deleted.
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(m_sink->events.empty());
}

TEST_F(ConnectMixinTest, TemplatesAreFilledInPlaceOrReplacedByTheShippedOne) {
    auto& c = controller();
    // Keys keep their places, missing ones follow in a fixed order, later entries stay.
    writeCachedTemplate(ConnectMixin::kSmartTemplate, R"({
      "outbounds": [
        {"type": "direct", "tag": "direct"},
        {"password": "old", "type": "shadowsocks", "tag": "proxy", "server": "x", "udp": true},
        {"type": "shadowsocks", "tag": "second", "server": "keep"}
      ],
      "z": 1, "a": {"k": [1, 2.5, "三"]}
    })");
    const auto filled = runTask(c.modifyShadowSocksConfig(
        node(QStringLiteral("n.example"), QStringLiteral("443"), std::nullopt), QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(filled);
    // The whole text is compared, so key order, compact spacing and untouched values such as 2.5
    // are all fixed. In the proxy, password and server change where they stand, while server_port
    // and method were missing and follow after udp. The second shadowsocks entry stays as it was.
    EXPECT_EQ(
        filled->toStdString(),
        std::string(R"({"outbounds":[{"type":"direct","tag":"direct"},)") + R"({"password":")" + kUuid
            + R"(","type":"shadowsocks","tag":"proxy","server":"10.1.2.3","udp":true,"server_port":443,"method":null},)"
            + R"({"type":"shadowsocks","tag":"second","server":"keep"}],"z":1,"a":{"k":[1,2.5,"三"]}})");

    // A cached template that fails the shape check (no proxy outbound to fill, malformed, not an
    // object) gives way to the shipped one: it is the core's whole configuration.
    StorageUtil::setSmartMode(false);
    // The first template is valid JSON with a direct outbound only. The others are an empty file,
    // a truncated one, an array and an object without outbounds.
    for (const QByteArray& bad :
         {QByteArray("{\n  \"b\" : 2,\n  \"outbounds\" : [ {\"type\" : \"direct\"} ],\n  \"a\" : {\"y\": null}\n}\n"),
          QByteArray(""), QByteArray("{\"outbounds\": ["), QByteArray("[1, 2]"), QByteArray("{}")}) {
        SCOPED_TRACE(bad.toStdString());
        m_sink->events.clear();
        // Smart mode was just turned off, so the global template is the one
        // modifyShadowSocksConfig reads, and the bad copy has to go there.
        writeCachedTemplate(ConnectMixin::kGlobalTemplate, bad);
        const auto out = runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(out);
        // None of the bad copies contains "mixed-in", so finding it proves the shipped template
        // took over. The server check after it shows that the replacement is filled in as well,
        // and the empty sink that the change is silent.
        EXPECT_TRUE(out->contains(QLatin1String("\"mixed-in\"")));
        EXPECT_TRUE(out->contains(QLatin1String("\"server\":\"127.0.0.1\"")));
        EXPECT_TRUE(m_sink->events.empty());
    }

    // With neither a usable cached copy nor the shipped file the connect stops with its code.
    AssetBundle::setRoot(m_dir.path());  // holds no templates
    m_sink->events.clear();
    writeCachedTemplate(ConnectMixin::kGlobalTemplate, "{\"outbounds\": [");
    EXPECT_FALSE(runTask(c.modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1"))));
    // The root is put back before the fatal check below. A failure there leaves the function at
    // once, and the tests that follow would then look for templates in the wrong place.
    AssetBundle::setRoot(QString::fromStdString(buildpaths::sourceRoot()));
    ASSERT_EQ(m_sink->events.size(), 1u);
    EXPECT_EQ(m_sink->events[0].message, QStringLiteral("ConnectError E2004"));
    EXPECT_EQ(m_sink->events[0].extras.value(QStringLiteral("detail")).toString(),
              QStringLiteral("loadJsonFile: empty template"));
}

TEST_F(ConnectMixinTest, ShippedTemplatesCarryTheDemoInboundAndTheirRouting) {
    for (const QString& name : {ConnectMixin::kSmartTemplate, ConnectMixin::kGlobalTemplate}) {
        SCOPED_TRACE(name.toStdString());
        // Reads the files straight from the source tree, past the cache and AssetBundle, so a
        // template cached by another test cannot stand in for the shipped one.
        const Json t = Json::parse(readFile(QString::fromStdString(buildpaths::sourceRoot() + "/assets/json/") + name).toStdString());
        int proxies = 0;
        for (const auto& out : t["outbounds"]) {
            // The comparison adds 1 or 0. Exactly one is wanted because only the first shadowsocks
            // outbound gets filled; a second would go to the core with whatever the template
            // holds.
            proxies += out["type"] == "shadowsocks";
        }
        EXPECT_EQ(proxies, 1);
        bool mixed = false;
        for (const auto& in : t["inbounds"]) {
            // All three conditions must meet in one inbound. A mixed inbound on another address or
            // port does not count, even if a different entry has the right one.
            mixed = mixed || (in["type"] == "mixed" && in["listen"] == "127.0.0.1" && in["listen_port"] == 7890);
        }
        EXPECT_TRUE(mixed);
        EXPECT_EQ(t["route"]["final"], "proxy");
        bool domestic = false;
        for (const auto& rule : t["route"]["rules"]) {
            if (rule.contains("domain_suffix") && rule["outbound"] == "direct") {
                domestic = true;
            }
        }
        // One comparison covers both templates: the smart one must have a direct rule by domain
        // suffix, and the global one must have none.
        EXPECT_EQ(domestic, name == ConnectMixin::kSmartTemplate);
    }
}

TEST_F(ConnectMixinTest, NameResolution) {
    DevServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    int systemLookups = 0;
    DomainResolverOptions options;
    // The devserver is the only resolver listed and the system lookup below fails each time, so a
    // name can get its address from nowhere but /dns-query.
    options.resolvers = {QString::fromStdString(server.origin()) + QStringLiteral("/dns-query")};
    options.systemLookup = [&systemLookups](QString, std::chrono::milliseconds) -> QCoro::Task<SystemLookupResult> {
        // The counter shows whether the system resolver was asked at all, which lets the test
        // prove that address literals skip it.
        ++systemLookups;
        co_return SystemLookupResult{{}, SystemLookupResult::Failure::Other, QStringLiteral("no system resolver here")};
    };
    // Keeps the wait before a repeated system lookup at 10ms, so the name that does not resolve
    // fails quickly.
    options.systemRetryDelay = 10ms;
    m_connectionOptions.resolver = options;

    LogCapture log;
    // Address literals are used as they are, without any lookup.
    EXPECT_EQ(runTask(controller().getResolveIp(QStringLiteral(" 10.0.0.7 "))), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(runTask(controller().getResolveIp(QStringLiteral("2001:db8::1"))), QStringLiteral("2001:db8::1"));
    // Neither literal may cause a request. The first one was passed with blanks around it, and
    // both the result and the log line have them trimmed.
    EXPECT_TRUE(server.requests("/dns-query").empty());
    EXPECT_EQ(systemLookups, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("resolve nodeIp: \"10.0.0.7\"")));

    EXPECT_EQ(runTask(controller().getResolveIp(QStringLiteral("jp1.node.velunar.test"))),
              QStringLiteral("127.0.0.1"));
    // Compared as a prefix because the line goes on with a figure in brackets that changes from
    // run to run.
    EXPECT_TRUE(log.containsPrefix(QStringLiteral("DNS 解析结果: jp1.node.velunar.test → 127.0.0.1 (")));
    // Breadcrumbs can be read here only from an event that carries them. A successful lookup
    // reports nothing, so a probe message is sent to bring them to the sink.
    ErrorReporter::instance().captureMessage(QStringLiteral("probe"));
    // Refers into the last stored event, so crumbs and the iterator found in it may be used only
    // until the sink is cleared below.
    const auto& crumbs = m_sink->events.back().breadcrumbs;
    auto crumb = std::find_if(crumbs.begin(), crumbs.end(), [](const Breadcrumb& b) {
        return b.message == QStringLiteral("DNS resolved: jp1.node.velunar.test → 127.0.0.1");
    });
    ASSERT_NE(crumb, crumbs.end());
    EXPECT_EQ(crumb->category, QStringLiteral("dns"));
    EXPECT_TRUE(crumb->data.contains(QStringLiteral("elapsed_ms")));

    m_sink->events.clear();
    // A name of nothing but blanks counts as empty. It gives no address and a plain warning,
    // without a ConnectError code.
    EXPECT_FALSE(runTask(controller().getResolveIp(QStringLiteral("   "))));
    ASSERT_FALSE(events(QStringLiteral("getResolveIp called with empty/null domain")).empty());
    EXPECT_EQ(events(QStringLiteral("getResolveIp called with empty/null domain"))[0].level, ReportLevel::Warning);

    // A connect to a name that does not resolve stops at E1002 and asks nothing of the host.
    auto& h = host();
    m_sink->events.clear();
    // No address is passed, so startVpn resolves the name itself. The failed lookup ends the call
    // with E1002 before anything is sent to the host.
    EXPECT_FALSE(runTask(controller().startVpn(node(QStringLiteral("nowhere.example")))).has_value());
    EXPECT_TRUE(log.containsPrefix(QStringLiteral("DNS 解析失败: nowhere.example (")));
    auto unresolved = events(QStringLiteral("ConnectError E1002"));
    ASSERT_EQ(unresolved.size(), 1u);
    EXPECT_EQ(unresolved[0].extras.value(QStringLiteral("detail")).toString(),
              QStringLiteral("domain=nowhere.example"));
    EXPECT_FALSE(h.logText().contains(QStringLiteral("VPN START")));

    // A name is resolved by the connect itself when no address is given.
    const auto config = runTask(controller().modifyShadowSocksConfig(node(), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(runTask(controller().startVpn(node(QStringLiteral("hk1.node.velunar.test")), std::nullopt, config)), 0);
    EXPECT_TRUE(h.running());
}
