#pragma once
// How quickly each node answers: the time a TCP connection to its address and port takes,
// names resolved through the app's own resolver. Passes run in the background, a bounded
// number of probes at a time, each with a short limit; results stay in memory with the time
// they were taken. Nothing here waits on the UI thread: sockets are asynchronous and every
// step is a coroutine resumed from the event loop.

#include "app/app_utils/domain/domain_resolver.h"
#include "app/model/node.h"
#include "engine/completer.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

struct NodeLatencyOptions {
    // Probes in flight at once.
    int concurrency = 48;
    // Of those, name lookups at once: each system lookup holds a thread and each DoH lookup
    // a request, while a connect holds only a socket.
    int resolveConcurrency = 6;
    // A node that has not accepted the connection by then counts as unreachable.
    std::chrono::milliseconds timeout{2500};
    // Name lookups of node addresses; the default resolver when none.
    std::optional<DomainResolverOptions> resolver;
    // Milliseconds since the epoch (the age of a result); the system clock when empty.
    std::function<qint64()> clock;
};

struct LatencyResult {
    // Connect time; none when the node refused, did not answer in time or did not resolve.
    std::optional<int> ms;
    qint64 measuredAt = 0;  // milliseconds since the epoch
    bool reachable() const { return ms.has_value(); }
};

// The colour band a figure falls in (the views pick the colours).
enum class LatencyBand { Good, Fair, Poor, Unreachable };
LatencyBand latencyBand(const std::optional<int>& ms);

// The choice behind a country's "Fastest Speed": a node drawn at random among the reachable
// ones whose figure is within kFastMargin of the best. Nodes with no figure yet count as
// unknown: they are drawn from (uniformly) only when no node of the group is known reachable,
// and a node measured unreachable only when nothing else is left. Without any figure this is
// the plain uniform choice.
struct FastestPick {
    // Within this many milliseconds, or this share of the best figure when that is larger,
    // nodes count as equally fast.
    static constexpr int kMarginMs = 15;
    static constexpr double kMarginShare = 0.2;
    static int margin(int bestMs);

    using Lookup = std::function<std::optional<LatencyResult>(const Node&)>;
    // A group as the home screen holds it: pointers into the one node list.
    using Refs = std::vector<const Node*>;
    static std::optional<Node> choose(const std::vector<Node>& nodes, const Lookup& lookup, std::uint32_t random);
    static std::optional<Node> chooseAmong(const Refs& nodes, const Lookup& lookup, std::uint32_t random);
    // The best figure of a group; none when no node of it is known reachable.
    static std::optional<int> best(const std::vector<Node>& nodes, const Lookup& lookup);
    static std::optional<int> bestAmong(const Refs& nodes, const Lookup& lookup);
};

class NodeLatency final : public QObject {
    Q_OBJECT
public:
    explicit NodeLatency(NodeLatencyOptions options = {}, QObject* parent = nullptr);
    ~NodeLatency() override;

    // Measures every node with a nodeid and a port. A pass already running takes the new
    // list instead of what it has not started yet, so repeated refreshes never pile up.
    void measure(const std::vector<Node>& nodes);
    bool isRunning() const { return m_workers > 0; }

    std::optional<LatencyResult> result(const QString& nodeid) const;
    std::optional<LatencyResult> result(const Node& node) const;
    // How old the node's figure is; none when it has none.
    std::optional<qint64> ageMs(const QString& nodeid) const;
    bool hasResults() const { return !m_results.isEmpty(); }
    // A lookup over this service's results, for FastestPick.
    FastestPick::Lookup lookup() const;
    const NodeLatencyOptions& options() const { return m_options; }

    // One probe: resolve (unless the host is an address literal), then time a TCP connect.
    static QCoro::Task<std::optional<int>> probe(QString host, int port, std::chrono::milliseconds timeout,
                                                 std::optional<DomainResolverOptions> resolver);
    static QCoro::Task<std::optional<int>> connectTime(QString ip, int port, std::chrono::milliseconds timeout);

Q_SIGNALS:
    // New figures are there (announced at most once per event-loop turn).
    void resultsChanged();
    // A pass began or ended.
    void runningChanged(bool running);

private:
    struct Target {
        QString nodeid;
        QString host;
        int port = 0;
    };
    QCoro::Task<void> worker();
    QCoro::Task<std::optional<QString>> resolve(QString host);
    void announce();
    qint64 now() const;

    NodeLatencyOptions m_options;
    std::deque<Target> m_queue;
    QHash<QString, LatencyResult> m_results;
    int m_workers = 0;
    bool m_announcePending = false;
    int m_resolving = 0;
    // Lookups waiting for a free slot; a slot is handed over, never given back and retaken.
    std::deque<tressel::Completer<bool>> m_resolveWaiters;
    // One DoH client for the whole pass, dropped when it ends; a lookup under way holds it
    // until it is done, so going away never pulls a request from under a lookup.
    std::shared_ptr<QNetworkAccessManager> m_network;
};
