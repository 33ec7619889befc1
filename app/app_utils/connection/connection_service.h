#pragma once
// The tunnel, owned by the app's root and shared by every screen that needs it (home, tray,
// account, the More page's mode sheet, auto-connect). It holds the app-side connection state
// and runs every sequence that reaches the host: resolve the node's name, fill the routing
// template of the current mode, check the arguments, start; hot switch with a full restart as
// fallback; stop; status. Failures become ConnectError codes that are reported, toasted and
// traced. Screens reach it through AppServices and follow it through changed().
//
// ConnectMixin (the connection behaviour of screen controllers) forwards to it, so the Parts'
// operations keep their names on the controllers.

#include "app/app_utils/domain/domain_resolver.h"
#include "app/model/node.h"
#include "common_utils/network/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class AppStorage;
class PlatformService;

// Time limits of the host calls.
struct ConnectLimits {
    std::chrono::milliseconds start{40'000};
    // The status check after a start that got no reply in time.
    std::chrono::milliseconds statusAfterStart{5'000};
    std::chrono::milliseconds switchNode{20'000};
};

struct ConnectionServiceOptions {
    // Name lookups of node addresses; the default resolver when none.
    std::optional<DomainResolverOptions> resolver;
    ConnectLimits limits;
    // The routing template by file name; FileManager's cache when empty.
    std::function<QCoro::Task<QString>(QString name)> readTemplate;
    // The bridge and the node store; the app's own when null.
    PlatformService* platform = nullptr;
    AppStorage* storage = nullptr;
    // Seconds since the epoch for use dates; the system clock when empty.
    std::function<qint64()> now;
    // A monotonic clock in milliseconds for the connection's duration; the steady clock when empty.
    std::function<qint64()> steadyMs;
};

class ConnectionService final : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected, Switching, Disconnecting };
    // How a whole connect or switch ended. Failures of the start itself have been shown.
    enum class Outcome {
        Connected,   // the tunnel runs on the node (after a switch: possibly through a restart)
        Unresolved,  // the node's name did not resolve; nothing was sent
        NoConfig,    // no configuration could be built (the template error was shown)
        Failed,      // the host refused or did not answer
    };

    static inline const QString kSmartTemplate = QStringLiteral("template_windows_smart.json");
    static inline const QString kGlobalTemplate = QStringLiteral("template_windows_global.json");

    explicit ConnectionService(ConnectionServiceOptions options = {}, QObject* parent = nullptr);
    ~ConnectionService() override;

    State state() const;
    // The last known tunnel state (ConnectMixin's isConnected).
    bool isConnected() const { return m_connected; }
    // The node of the running tunnel (or of the one being started or switched to).
    const std::optional<Node>& currentNode() const { return m_currentNode; }
    const ConnectLimits& limits() const { return m_options.limits; }
    // Since when (steadyMs) the tunnel has been up: set when it comes up, kept across hot
    // switches and restarts within a switch, cleared when it goes down.
    std::optional<qint64> connectedSince() const { return m_connectedSince; }
    // How long the tunnel has been up; none while down.
    std::optional<qint64> connectedForMs() const;

    // ---- whole sequences -------------------------------------------------------------------
    // Resolve, fill the template, start. On success the node becomes the current node and its
    // use date is stored.
    QCoro::Task<Outcome> connect(Node node);
    // The running tunnel moves to the node: a hot switch, or stop and a full start when that
    // fails. Unresolved leaves the previous node current and the tunnel as it was. On success
    // the use date is stored.
    QCoro::Task<Outcome> switchTo(Node node);
    // Stop the tunnel and mark it down.
    QCoro::Task<void> disconnect();
    // Whether the host's tunnel runs (a null or failed answer is false).
    QCoro::Task<bool> isRunning();

    // ---- the steps -------------------------------------------------------------------------
    // Stores the flag and announces it (also when unchanged: views rebuild on it).
    void updateConnectStatus(bool flag);
    void setCurrentNode(std::optional<Node> node);

    // Connect. Without ip the node's host name is resolved here; json is the filled
    // configuration or none. The host's answer, 0 meaning up; none when it failed (shown).
    QCoro::Task<std::optional<int>> startVpn(Node node, std::optional<QString> ip = std::nullopt,
                                             std::optional<QString> json = std::nullopt);
    // Disconnect; with update false the flag is left alone. A host error shows E3008.
    QCoro::Task<void> stopVpn(bool update = true);
    // Hot switch; none when it failed (traced, not shown). Does not touch the flag.
    QCoro::Task<std::optional<int>> switchNode(Node node, QString ip);
    // Whether the host's tunnel runs; none when the host answered null. A host error is
    // false; so is an expired limit.
    QCoro::Task<std::optional<bool>> checkVpn(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // One address for a host name, or the text itself when it is an address literal.
    QCoro::Task<std::optional<QString>> getResolveIp(QString domain);
    // The template of the current mode; an empty object when missing or broken (E2004).
    QCoro::Task<Json> loadJsonFile();
    // The template filled with the node, as compact JSON; none when the template is empty.
    QCoro::Task<std::optional<QString>> modifyShadowSocksConfig(Node node, QString ip);
    // Fills the first "shadowsocks" outbound (keys keep their order, missing ones are
    // appended). A template without one goes out unchanged.
    static QString fillTemplate(Json config, const QString& ip, const std::optional<QString>& nodePort,
                                const std::optional<QString>& nodeMethod, const QString& loginUuid);
    // Every node's use date cleared.
    QCoro::Task<void> clearRecentlyUse();
    // Stores now as the node's use date (found by nodeid); the stored node, or none when the
    // store has no such node.
    QCoro::Task<std::optional<Node>> recordUse(Node node);

    // Report event, the coded toast, then the trace line.
    void _showError(const QString& code, const std::optional<QString>& detail);

    // The decimal port of a node (0 when missing or not a number).
    static int parsePort(const std::optional<QString>& nodePort);

Q_SIGNALS:
    // State, connected flag or current node changed.
    void changed();
    // A coded error was shown to the user (a connect, switch or stop that failed).
    void errorShown(const QString& code);
    // The tunnel went down without the user: the host reported an error and then no longer
    // had it running. code is the host's, when it gave one.
    void connectionLost(const QString& code);

private:
    enum class Activity { Connecting, Switching, Disconnecting };
    // Marks an operation in flight for state(); the latest one shows.
    class ActivityScope;

    PlatformService& platform() const;
    AppStorage& storage() const;
    qint64 steadyNow() const;
    // After a host error while up: is the tunnel still there?
    QCoro::Task<void> checkLost(QString code);

    ConnectionServiceOptions m_options;
    bool m_connected = false;
    std::optional<qint64> m_connectedSince;
    std::optional<Node> m_currentNode;
    std::vector<std::pair<std::uint64_t, Activity>> m_activities;
};
