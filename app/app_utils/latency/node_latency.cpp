/*
 * Times TCP connects to nodes with a pool of coroutine workers, and picks a fast node from the
 * figures. measure() fills one queue and starts workers; each worker takes a target, looks up its
 * name if needed, times the connect, stores the figure and schedules an announcement. The workers
 * share the queue, results, lookup slots and DoH client as plain members without locks, so all of
 * it has to run on one thread. The pick keeps no state and sees figures only through a lookup
 * function.
 */
#include "app/app_utils/latency/node_latency.h"

#include "tressel_utils/detach_task.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcLatency, "velunar.latency")

namespace {

// Zero stands for "no usable port": missing text, "abc", "0" and "65536" all give it, while " 443
// " is trimmed and gives 443.
int portOf(const std::optional<QString>& text) {
    if (!text) return 0;
    bool ok = false;
    const int port = text->trimmed().toInt(&ok, 10);
    return ok && port > 0 && port < 65536 ? port : 0;
}

}  // namespace

// The limits belong to the slower band: 149 is Good, 150 and 399 are Fair, 400 is Poor.
LatencyBand latencyBand(const std::optional<int>& ms) {
    if (!ms) return LatencyBand::Unreachable;
    if (*ms < 150) return LatencyBand::Good;
    if (*ms < 400) return LatencyBand::Fair;
    return LatencyBand::Poor;
}

// ---- the pick ------------------------------------------------------------------------------

int FastestPick::margin(int bestMs) {
    // The fixed margin rules up to a best of 75 ms: for 50 the share is only 10, so 15 applies;
    // for 200 the share gives 40.
    return std::max(kMarginMs, int(std::lround(bestMs * kMarginShare)));
}

namespace {
// The pointers lead into the caller's vector, so they hold only while it is alive and unchanged.
FastestPick::Refs refsOf(const std::vector<Node>& nodes) {
    FastestPick::Refs refs;
    refs.reserve(nodes.size());
    for (const Node& n : nodes) refs.push_back(&n);
    return refs;
}
}  // namespace

std::optional<int> FastestPick::best(const std::vector<Node>& nodes, const Lookup& lookup) {
    return bestAmong(refsOf(nodes), lookup);
}

std::optional<int> FastestPick::bestAmong(const Refs& nodes, const Lookup& lookup) {
    std::optional<int> best;
    for (const Node* n : nodes) {
        const auto r = lookup ? lookup(*n) : std::nullopt;
        if (r && r->ms && (!best || *r->ms < *best)) best = r->ms;
    }
    return best;
}

std::optional<Node> FastestPick::choose(const std::vector<Node>& nodes, const Lookup& lookup, std::uint32_t random) {
    return chooseAmong(refsOf(nodes), lookup, random);
}

// With figures 100, 115 and 130 the best is 100 and the margin 20, so the first two are drawn
// from. The 130 node goes into no list, which cannot leave the pool empty, because the best node
// itself is then in fast. Reading *top relies on the lookup answering the same in both passes: a
// figure seen here was also seen by bestAmong.
std::optional<Node> FastestPick::chooseAmong(const Refs& nodes, const Lookup& lookup, std::uint32_t random) {
    if (nodes.empty()) return std::nullopt;
    Refs fast, unknown, unreachable;
    const std::optional<int> top = bestAmong(nodes, lookup);
    for (const Node* n : nodes) {
        const auto r = lookup ? lookup(*n) : std::nullopt;
        if (!r) {
            unknown.push_back(n);
        } else if (!r->ms) {
            unreachable.push_back(n);
        } else if (*r->ms <= *top + margin(*top)) {
            fast.push_back(n);
        }
    }
    const Refs& pool = !fast.empty() ? fast : !unknown.empty() ? unknown : unreachable;
    return *pool[random % pool.size()];
}

// ---- the service ---------------------------------------------------------------------------

NodeLatency::NodeLatency(NodeLatencyOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // With zero or less, measure() would start no worker and the queue would never drain.
    m_options.concurrency = std::max(1, m_options.concurrency);
}

NodeLatency::~NodeLatency() = default;

qint64 NodeLatency::now() const {
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

void NodeLatency::measure(const std::vector<Node>& nodes) {
    // Only targets not yet started are dropped. Running workers finish the one in hand, then go on
    // with the new list, since they read the queue afresh on each round.
    m_queue.clear();
    for (const Node& n : nodes) {
        const QString host = n.nodeIp.value_or(QString()).trimmed();
        const int port = portOf(n.nodePort);
        if (!n.nodeid || n.nodeid->isEmpty() || host.isEmpty()) continue;
        if (port == 0) {
            // Nothing to connect to: as good as unreachable, and known at once.
            m_results.insert(*n.nodeid, LatencyResult{std::nullopt, now()});
            continue;
        }
        m_queue.push_back({*n.nodeid, host, port});
    }
    announce();
    const bool wasRunning = isRunning();
    // Workers left from an earlier pass count towards the wanted number, so only the shortfall is
    // started. If more are running than needed, the surplus ones find the queue empty and end by
    // themselves.
    const int wanted = std::min<int>(m_options.concurrency, int(m_queue.size()));
    while (m_workers < wanted) {
        ++m_workers;
        detachTask(worker(), "latency probe");
    }
    if (!wasRunning && isRunning()) Q_EMIT runningChanged(true);
}

QCoro::Task<void> NodeLatency::worker() {
    // The service may be destroyed during any wait, so self is tested after each co_await before a
    // member is touched.
    QPointer<NodeLatency> self(this);
    while (!m_queue.empty()) {
        // Taken out of the queue before the first wait, because measure() may clear the queue
        // meanwhile.
        Target target = std::move(m_queue.front());
        m_queue.pop_front();
        std::optional<QString> ip = target.host;
        if (QHostAddress(target.host).isNull()) {
            ip = co_await resolve(target.host);
            if (!self) co_return;
        }
        std::optional<int> ms;
        if (ip) {
            ms = co_await connectTime(*ip, target.port, m_options.timeout);
            if (!self) co_return;
        }
        // A failed lookup arrives here with ms empty too, and is stored as unreachable.
        m_results.insert(target.nodeid, LatencyResult{ms, now()});
        announce();
    }
    if (--m_workers == 0) {
        // The pass is over: its DoH client and that client's thread go with it.
        m_network.reset();
        Q_EMIT runningChanged(false);
    }
}

// Runs one lookup within the slot limit. With a limit of 6 the seventh call waits; when a lookup
// ends it wakes the first waiter and leaves m_resolving at 6, so the waiter must not count itself
// again. Only with nobody waiting does the count go down.
QCoro::Task<std::optional<QString>> NodeLatency::resolve(QString host) {
    QPointer<NodeLatency> self(this);
    if (m_resolving >= std::max(1, m_options.resolveConcurrency)) {
        // Only the queue holds the completer: dropping the queue (the service going away)
        // then resumes this wait with false instead of leaving it suspended for good.
        auto slot = [this] {
            tressel::Completer<bool> completer;
            m_resolveWaiters.push_back(completer);
            return completer.future();
        }();
        if (!co_await slot || !self) co_return std::nullopt;
    } else {
        ++m_resolving;
    }
    DomainResolverOptions options = m_options.resolver.value_or(DomainResolverOptions{});
    std::shared_ptr<QNetworkAccessManager> network;
    if (!options.network) {
        if (!m_network) {
            // The last reference may be released from within a lookup's own coroutine, so deletion
            // is put off to the event loop.
            m_network.reset(new QNetworkAccessManager, [](QNetworkAccessManager* n) { n->deleteLater(); });
        }
        network = m_network;
        options.network = network.get();
    }
    // The block destroys the resolver before the slot passes to the next lookup.
    std::optional<QString> ip;
    {
        DomainResolver dns(std::move(options));
        ip = co_await dns.resolveFirst(host);
    }
    if (!self) co_return std::nullopt;
    if (!m_resolveWaiters.empty()) {
        tressel::Completer<bool> next = std::move(m_resolveWaiters.front());
        m_resolveWaiters.pop_front();
        next.complete(true);
    } else {
        --m_resolving;
    }
    co_return ip;
}

void NodeLatency::announce() {
    // Thousands of figures arrive in bursts; views rebuild once per turn of the loop.
    if (m_announcePending) return;
    m_announcePending = true;
    // With this as context, the pending call is dropped if the service is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_announcePending = false;
        Q_EMIT resultsChanged();
    });
}

std::optional<LatencyResult> NodeLatency::result(const QString& nodeid) const {
    auto it = m_results.constFind(nodeid);
    if (it == m_results.constEnd()) return std::nullopt;
    return *it;
}

std::optional<LatencyResult> NodeLatency::result(const Node& node) const {
    if (!node.nodeid) return std::nullopt;
    return result(*node.nodeid);
}

std::optional<qint64> NodeLatency::ageMs(const QString& nodeid) const {
    const auto r = result(nodeid);
    if (!r) return std::nullopt;
    // A wall clock set back after the measurement would give a negative age; it is reported as 0.
    return std::max<qint64>(0, now() - r->measuredAt);
}

// The function may outlive the service; it then answers none, which FastestPick treats as unknown.
FastestPick::Lookup NodeLatency::lookup() const {
    QPointer<const NodeLatency> self(this);
    return [self](const Node& node) -> std::optional<LatencyResult> {
        return self ? self->result(node) : std::nullopt;
    };
}

// Works without the service's queue, slots or stored results. The timeout limits the connect only,
// not the name lookup before it.
QCoro::Task<std::optional<int>> NodeLatency::probe(QString host, int port, std::chrono::milliseconds timeout,
                                                   std::optional<DomainResolverOptions> resolver) {
    QString ip = host;
    if (QHostAddress(host).isNull()) {
        DomainResolver dns(resolver.value_or(DomainResolverOptions{}));
        const std::optional<QString> resolved = co_await dns.resolveFirst(host);
        if (!resolved) co_return std::nullopt;
        ip = *resolved;
    }
    co_return co_await connectTime(ip, port, timeout);
}

QCoro::Task<std::optional<int>> NodeLatency::connectTime(QString ip, int port, std::chrono::milliseconds timeout) {
    // 1 connected, 2 refused or failed, 3 out of time; 0 when the socket went away first.
    enum Outcome : int { kGone = 0, kConnected = 1, kFailed = 2, kTimedOut = 3 };
    tressel::Completer<int> done;
    auto elapsed = std::make_shared<qint64>(-1);
    auto socket = std::make_unique<QTcpSocket>();
    QTimer limit;
    limit.setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early, reporting "Timeout" for a node that
    // still had time to answer.
    limit.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    // The time is read in the slot itself, so a delay before the coroutine resumes does not count
    // as latency.
    QObject::connect(socket.get(), &QAbstractSocket::connected, socket.get(), [done, elapsed, &clock] {
        *elapsed = clock.elapsed();
        done.complete(kConnected);
    });
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, socket.get(),
                     [done](QAbstractSocket::SocketError) { done.complete(kFailed); });
    QObject::connect(&limit, &QTimer::timeout, &limit, [done] { done.complete(kTimedOut); });
    // Everything is connected and the clock running before connectToHost, so even an immediate
    // outcome is caught.
    clock.start();
    limit.start(int(timeout.count()));
    socket->connectToHost(ip, quint16(port));
    const int outcome = co_await done.future();
    limit.stop();
    // Disconnected first, so that nothing abort() emits reaches the completer.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    socket->abort();
    if (outcome != kConnected || *elapsed < 0) co_return std::nullopt;
    // A connect of under a millisecond is reported as 1, never 0.
    co_return int(std::max<qint64>(1, *elapsed));
}
