/*
 * Runs the VPN connection from the client side: it resolves a node's address, fills the
 * configuration template, asks the host to start, switch or stop the tunnel, and records the
 * result. connect() and switchTo() chain the smaller steps, which return an empty optional when
 * they fail. The connected flag, its start time, the current node and the list of running
 * activities are shared by these coroutines, and changed() tells listeners to read them again.
 * Since the service may be destroyed during a wait, coroutines that use members afterwards hold a
 * QPointer and test it after resuming.
 */
#include "app/app_utils/connection/connection_service.h"

#include "app/app_utils/connection/connect_error.h"
#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/network/json_limits.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/toast_presenter.h"
#include "contract/vpn_contract.h"
#include "tressel_utils/detach_task.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcConnect, "velunar.connect")

namespace contract = velunar::contract;
using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;

namespace {

void trace(const QString& line) {
    qCDebug(lcConnect).noquote() << line;
}

// Absent values read "null" in detail texts, as the log has always shown them.
QString orNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

QString replyMessage(const MethodReply& reply) {
    return QString::fromStdString(reply.message);
}

// Empty for a value that is no integer or does not fit an int, so a large host result is not cut
// down to a number that might read as 0, the success value.
std::optional<int> replyInt(const MethodReply& reply) {
    int64_t value = 0;
    if (!reply.value.toInt64(value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Covers just the kinds that carry no host text. Success and Error give an empty string, so
// callers deal with those two first.
QString replyKindText(const MethodReply& reply) {
    switch (reply.kind) {
    case MethodReply::Kind::NotImplemented:
        return QStringLiteral("no handler for the method on the host's channel");
    case MethodReply::Kind::Malformed:
        return QStringLiteral("the host's reply could not be decoded");
    case MethodReply::Kind::NoReply:
        return QStringLiteral("no reply");
    default:
        return QString();
    }
}

// A reply that is neither an answer nor a host error is a fault of the bridge itself: the
// caller gets no result, and the fault goes where unhandled errors go.
void reportBridgeFault(const QString& method, const MethodReply& reply) {
    const QString text = method + QStringLiteral(": ") + replyKindText(reply);
    trace(text);
    ErrorReporter::instance().captureException(QStringLiteral("PlatformBridgeError"), text);
}

// One decimal, for detail texts: 1500 ms reads "1.5".
QString seconds(std::chrono::milliseconds limit) {
    return QString::number(limit.count() / 1000.0, 'f', 1);
}

// Tells whether a lookup can be skipped. The colon is required before QHostAddress is asked, so
// the shorthand number forms that class may accept are not taken for addresses and go to the
// resolver instead.
bool isAddressLiteral(const QString& text) {
    if (DomainResolver::isValidIPv4(text)) {
        return true;
    }
    QHostAddress address;
    return text.contains(QLatin1Char(':')) && address.setAddress(text)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

// Operations in flight, latest last; state() shows the latest. Held by coroutines, which may
// outlive the service.
class ConnectionService::ActivityScope final {
public:
    // Takes a fresh token and appends the activity, so an inner step shows over the sequence that
    // called it. During the fallback in switchTo() the list holds Switching and then
    // Disconnecting, and state() reports Disconnecting until the inner scope ends.
    ActivityScope(ConnectionService* service, Activity activity) : m_service(service), m_token(++s_next) {
        service->m_activities.push_back({m_token, activity});
        Q_EMIT service->changed();
    }
    ~ActivityScope() {
        if (!m_service) {
            return;
        }
        auto& list = m_service->m_activities;
        // Removal goes by token, not from the back, because overlapping coroutines can finish in a
        // different order than they began, and two of them may carry the same activity.
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& a) { return a.first == m_token; }),
                   list.end());
        Q_EMIT m_service->changed();
    }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    // Goes null when the service is destroyed, which lets the destructor skip a list that no
    // longer exists.
    QPointer<ConnectionService> m_service;
    std::uint64_t m_token;
    static inline std::uint64_t s_next = 0;
};

ConnectionService::ConnectionService(ConnectionServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // A native error prompts a check only while connected and idle. During a start, stop or switch
    // the running sequence sets the status itself, and a second check would compete with it.
    QObject::connect(&NativeErrorNotifier::instance(), &NativeErrorNotifier::received, this,
                     [this](const QString& level, const QString& code, const QString&) {
                         if (level == QLatin1String("error") && m_connected && m_activities.empty())
                             detachTask(checkLost(code), "connection check");
                     });
}

// Monotonic time, so that changing the system clock does not alter the connected duration. Values
// are good for differences only, not as dates.
qint64 ConnectionService::steadyNow() const {
    if (m_options.steadyMs) return m_options.steadyMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<qint64> ConnectionService::connectedForMs() const {
    if (!m_connectedSince) return std::nullopt;
    return std::max<qint64>(0, steadyNow() - *m_connectedSince);
}

// Asks the host before giving up the connection. It opens no activity scope, so the check does not
// show in state().
QCoro::Task<void> ConnectionService::checkLost(QString code) {
    QPointer<ConnectionService> self(this);
    // The host restarts a core that died; only a tunnel it no longer has is lost.
    const std::optional<bool> running = co_await checkVpn(m_options.limits.statusAfterStart);
    if (!self) co_return;
    // Tested again because a stop or switch may have begun during the wait. Only a definite false
    // counts as lost: true and an undecided answer both leave the connection as it is. checkVpn()
    // also gives false for a host error or a missing reply.
    if (!m_connected || !m_activities.empty() || running != false) co_return;
    trace(QStringLiteral("connection lost: ") + code);
    updateConnectStatus(false);
    Q_EMIT connectionLost(code);
}

ConnectionService::~ConnectionService() = default;

// A running activity takes precedence over the connected flag, so a connected service reads
// Switching while it changes nodes.
ConnectionService::State ConnectionService::state() const {
    if (!m_activities.empty()) {
        switch (m_activities.back().second) {
        case Activity::Connecting:
            return State::Connecting;
        case Activity::Switching:
            return State::Switching;
        case Activity::Disconnecting:
            return State::Disconnecting;
        }
    }
    return m_connected ? State::Connected : State::Disconnected;
}

PlatformService& ConnectionService::platform() const {
    return m_options.platform ? *m_options.platform : PlatformService::instance();
}

AppStorage& ConnectionService::storage() const {
    return m_options.storage ? *m_options.storage : AppStorage::instance();
}

void ConnectionService::updateConnectStatus(bool flag) {
    m_connected = flag;
    if (!flag) {
        m_connectedSince.reset();
    } else if (!m_connectedSince) {
        // The start time is set only if none is held, so repeated calls with true do not restart
        // the count: true at 1000 and again at 5000 gives a duration of 5000 at time 6000. Passing
        // false clears it.
        m_connectedSince = steadyNow();
    }
    Q_EMIT changed();
}

void ConnectionService::setCurrentNode(std::optional<Node> node) {
    m_currentNode = std::move(node);
    Q_EMIT changed();
}

// Trims and reads decimal digits; absent or unreadable text gives 0. " 443 " becomes 443 and "abc"
// becomes 0. Negative numbers pass through, so callers test for <= 0 and not just for 0.
int ConnectionService::parsePort(const std::optional<QString>& nodePort) {
    if (!nodePort) {
        return 0;
    }
    bool ok = false;
    const int port = nodePort->trimmed().toInt(&ok, 10);
    return ok ? port : 0;
}

// ---- whole sequences -----------------------------------------------------------------------

QCoro::Task<ConnectionService::Outcome> ConnectionService::connect(Node node) {
    QPointer<ConnectionService> self(this);
    ActivityScope busy(this, Activity::Connecting);
    const std::optional<QString> ip = co_await getResolveIp(node.nodeIp.value_or(QString()));
    if (!self) {
        co_return Outcome::Failed;
    }
    if (!ip) {
        co_return Outcome::Unresolved;
    }
    const std::optional<QString> json = co_await modifyShadowSocksConfig(node, *ip);
    if (!self) {
        co_return Outcome::Failed;
    }
    if (!json) {
        co_return Outcome::NoConfig;
    }
    const std::optional<int> started = co_await startVpn(node, *ip, *json);
    if (!self) {
        co_return Outcome::Failed;
    }
    // An empty optional also differs from 0, so this one test covers refused arguments, host
    // errors and nonzero results.
    if (started != 0) {
        co_return Outcome::Failed;
    }
    setCurrentNode(node);
    // Recording the use comes after the tunnel is up and does not affect the outcome: a storage
    // failure still ends in Connected, as does the service going away meanwhile.
    std::optional<Node> stored = co_await recordUse(node);
    if (!self) {
        co_return Outcome::Connected;
    }
    // Another node may have been selected while the row was being written. The stored copy
    // replaces the current node only if both have the same id, so an older connect cannot
    // overwrite a newer choice.
    if (stored && m_currentNode && m_currentNode->nodeid == stored->nodeid) {
        setCurrentNode(std::move(stored));
    }
    co_return Outcome::Connected;
}

// Tries to move the running tunnel to another node and falls back to a full stop and start if the
// host does not accept. The new node is shown as current from the beginning; the former one is
// kept aside for the case where the address does not resolve and the tunnel has not been touched.
QCoro::Task<ConnectionService::Outcome> ConnectionService::switchTo(Node node) {
    QPointer<ConnectionService> self(this);
    ActivityScope busy(this, Activity::Switching);
    std::optional<Node> previous = m_currentNode;
    setCurrentNode(node);
    const std::optional<QString> ip = co_await getResolveIp(node.nodeIp.value_or(QString()));
    if (!self) {
        co_return Outcome::Failed;
    }
    if (!ip) {
        // The tunnel still runs on the previous node.
        if (previous) {
            // Assigned directly, without a signal, because updateConnectStatus() below emits
            // changed() for both the node and the status.
            m_currentNode = std::move(previous);
        }
        updateConnectStatus(true);
        co_return Outcome::Unresolved;
    }
    const std::optional<int> switched = co_await switchNode(node, *ip);
    if (!self) {
        co_return Outcome::Failed;
    }
    if (switched == 0) {
        updateConnectStatus(true);
    } else {
        qCInfo(lcConnect).noquote() << QStringLiteral("热切换失败，回退到完整重连");
        // With false the connected flag and its start time survive the stop, so a successful
        // restart continues the same connected duration. The price is that the failure paths that
        // follow have to clear the flag themselves.
        co_await stopVpn(false);
        if (!self) {
            co_return Outcome::Failed;
        }
        // Reuses the address resolved above. The hot switch needs no configuration, so the
        // template is read only on this path.
        const std::optional<QString> json = co_await modifyShadowSocksConfig(node, *ip);
        if (!self) {
            co_return Outcome::Failed;
        }
        if (!json) {
            // The former tunnel has been asked to stop and no new one will start, so the flag left
            // set by stopVpn(false) is cleared here.
            updateConnectStatus(false);
            co_return Outcome::NoConfig;
        }
        const std::optional<int> started = co_await startVpn(node, *ip, *json);
        if (!self) {
            co_return Outcome::Failed;
        }
        if (started != 0) {
            // Needed even though startVpn() clears the status on a host error: it returns early on
            // a bad port, method or login without touching the flag, which would then still say
            // connected.
            updateConnectStatus(false);
            co_return Outcome::Failed;
        }
        updateConnectStatus(true);
    }
    std::optional<Node> stored = co_await recordUse(node);
    if (!self) {
        co_return Outcome::Connected;
    }
    if (stored && m_currentNode && m_currentNode->nodeid == stored->nodeid) {
        setCurrentNode(std::move(stored));
    }
    co_return Outcome::Connected;
}

QCoro::Task<void> ConnectionService::disconnect() {
    co_await stopVpn(true);
}

// An undecided answer counts as not running. No time limit is given, so checkVpn() passes kNoLimit
// to the platform.
QCoro::Task<bool> ConnectionService::isRunning() {
    const std::optional<bool> running = co_await checkVpn();
    co_return running.value_or(false);
}

// ---- the steps -----------------------------------------------------------------------------

QCoro::Task<std::optional<int>> ConnectionService::startVpn(Node node, std::optional<QString> ip,
                                                            std::optional<QString> json) {
    QPointer<ConnectionService> self(this);
    ActivityScope busy(this, Activity::Connecting);
    // For callers that have not resolved the address. connect() and switchTo() pass theirs, which
    // avoids a second lookup.
    if (!ip) {
        ip = co_await getResolveIp(node.nodeIp.value_or(QString()));
        if (!self) {
            co_return std::nullopt;
        }
        if (!ip) {
            _showError(ConnectError::kDomainUnresolved, QStringLiteral("domain=") + orNull(node.nodeIp));
            co_return std::nullopt;
        }
    }
    const int port = parsePort(node.nodePort);
    if (port <= 0) {
        _showError(ConnectError::kBadPort, QStringLiteral("port=") + orNull(node.nodePort));
        co_return std::nullopt;
    }
    const QString method = node.nodeMethod.value_or(QString());
    if (method.isEmpty()) {
        _showError(ConnectError::kNoMethod, QStringLiteral("nodeid=") + orNull(node.nodeid));
        co_return std::nullopt;
    }
    const QString uuid = UserInfoStorage::loginUuid();
    if (uuid.isEmpty()) {
        _showError(ConnectError::kNoLogin, QStringLiteral("loginUuid is empty"));
        co_return std::nullopt;
    }

    contract::StartRequest request;
    request.host = ip->toStdString();
    request.port = static_cast<int32_t>(port);
    request.method = method.toStdString();
    // The host takes the opposite of the client's setting: smart mode on means global is false.
    request.global = !StorageUtil::smartMode();
    request.uuid = uuid.toStdString();
    // The login id also names the tunnel. checkVpn() asks with the same id, so the two have to
    // stay equal for the host to find what was started here.
    request.tunId = uuid.toStdString();
    request.timeoutSeconds = UserInfoStorage::getTimeOutSeconds();
    // Without a configuration the field keeps the request's default.
    if (json) {
        request.config = json->toStdString();
    }

    const MethodReply reply = co_await platform().startVpn(request.encode(), m_options.limits.start);
    if (!self) {
        co_return std::nullopt;
    }
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        // Any answer in time means the host has the tunnel; callers take only 0 as success.
        updateConnectStatus(true);
        co_return replyInt(reply);
    case MethodReply::Kind::Error: {
        updateConnectStatus(false);
        const QString message = replyMessage(reply);
        _showError(ConnectError::fromPlatformError(reply.code, message), message);
        co_return std::nullopt;
    }
    case MethodReply::Kind::NoReply: {
        // The reply may only be late: ask the host whether the tunnel came up after all.
        const std::optional<bool> running = co_await checkVpn(m_options.limits.statusAfterStart);
        if (!self) {
            co_return std::nullopt;
        }
        const bool up = running.value_or(false);
        updateConnectStatus(up);
        if (!up) {
            _showError(
                ConnectError::kStartTimeout,
                QStringLiteral("startVpn reply timeout: no reply within %1 s").arg(seconds(m_options.limits.start)));
            co_return std::nullopt;
        }
        // A tunnel that came up late is reported as 0, the value callers treat as success,
        // although the host's own result never arrived.
        co_return 0;
    }
    default:
        reportBridgeFault(QStringLiteral("startVpn"), reply);
        co_return std::nullopt;
    }
}

// Asks the host to stop. The flag is cleared only on success and only when update is true; a host
// error or a missing reply leaves the status unchanged, since the tunnel may still be running.
QCoro::Task<void> ConnectionService::stopVpn(bool update) {
    QPointer<ConnectionService> self(this);
    ActivityScope busy(this, Activity::Disconnecting);
    const MethodReply reply = co_await platform().stopVpn(EncodableMap{});
    if (!self) {
        co_return;
    }
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        if (update) {
            updateConnectStatus(false);
        }
        break;
    case MethodReply::Kind::Error:
        _showError(ConnectError::kStopFailed, replyMessage(reply));
        break;
    default:
        reportBridgeFault(QStringLiteral("stopVpn"), reply);
        break;
    }
}

// Asks the host to change the node of the running tunnel. It leaves the connection status alone,
// because switchTo() decides on it once it knows whether the fallback is needed. Unusable
// arguments are shown to the user, while failures of the call itself are only traced, as a full
// restart follows them.
QCoro::Task<std::optional<int>> ConnectionService::switchNode(Node node, QString ip) {
    QPointer<ConnectionService> self(this);
    const int port = parsePort(node.nodePort);
    if (port <= 0) {
        _showError(ConnectError::kBadPort, QStringLiteral("switchNode port=") + orNull(node.nodePort));
        co_return std::nullopt;
    }
    const QString method = node.nodeMethod.value_or(QString());
    if (method.isEmpty()) {
        _showError(ConnectError::kNoMethod, QStringLiteral("switchNode nodeid=") + orNull(node.nodeid));
        co_return std::nullopt;
    }
    const QString uuid = UserInfoStorage::loginUuid();
    if (uuid.isEmpty()) {
        _showError(ConnectError::kNoLogin, QStringLiteral("switchNode loginUuid empty"));
        co_return std::nullopt;
    }

    contract::SwitchRequest request;
    request.server = ip.toStdString();
    request.port = static_cast<int32_t>(port);
    request.method = method.toStdString();
    // The login id serves as the password, the same value fillTemplate() writes into the
    // configuration for a full start.
    request.password = uuid.toStdString();
    const MethodReply reply = co_await platform().switchNode(request.encode(), m_options.limits.switchNode);
    if (!self) {
        co_return std::nullopt;
    }
    if (reply.kind == MethodReply::Kind::Success) {
        co_return replyInt(reply);
    }
    if (reply.kind == MethodReply::Kind::Error) {
        const QString message = replyMessage(reply);
        trace(QStringLiteral("switchNode [") + ConnectError::fromPlatformError(reply.code, message)
              + QStringLiteral("]: ") + message);
        co_return std::nullopt;
    }
    const QString error = reply.kind == MethodReply::Kind::NoReply
                              ? QStringLiteral("no reply within %1 s").arg(seconds(m_options.limits.switchNode))
                              : replyKindText(reply);
    trace(QStringLiteral("switchNode [") + ConnectError::kUnknown + QStringLiteral("]: ") + error);
    co_return std::nullopt;
}

// Has three results: the host's own answer, false for a host error or no reply in time, and empty
// when the reply is not a bool, the call has no handler or cannot be decoded, or the service has
// gone. Callers that must not mistake a bridge fault for a stopped tunnel compare with false
// explicitly.
QCoro::Task<std::optional<bool>> ConnectionService::checkVpn(std::optional<std::chrono::milliseconds> limit) {
    QPointer<ConnectionService> self(this);
    EncodableMap args;
    args[EncodableValue(contract::key::kTunId)] = EncodableValue(UserInfoStorage::loginUuid().toStdString());
    const MethodReply reply = co_await platform().checkVpn(std::move(args), limit.value_or(PlatformService::kNoLimit));
    if (!self) {
        co_return std::nullopt;
    }
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        if (const bool* running = reply.value.getIf<bool>()) {
            co_return *running;
        }
        co_return std::nullopt;
    case MethodReply::Kind::Error:
        trace(QStringLiteral("checkVpn error ------ ") + replyMessage(reply));
        co_return false;
    case MethodReply::Kind::NoReply:
        co_return false;
    default:
        reportBridgeFault(QStringLiteral("checkVpn"), reply);
        co_return std::nullopt;
    }
}

// Returns address literals unchanged after trimming and looks up anything else. Empty input and a
// failed lookup both give an empty optional; no error is shown here, so that is left to the
// caller, as startVpn() does with E1002.
QCoro::Task<std::optional<QString>> ConnectionService::getResolveIp(QString domain) {
    domain = domain.trimmed();
    trace(QStringLiteral("resolve nodeIp: \"") + domain + QStringLiteral("\""));
    if (domain.isEmpty()) {
        ErrorReporter::instance().captureMessage(QStringLiteral("getResolveIp called with empty/null domain"),
                                                 ReportLevel::Warning);
        co_return std::nullopt;
    }
    if (isAddressLiteral(domain)) {
        co_return domain;
    }
    QElapsedTimer timer;
    timer.start();
    // The resolver lives in this frame for the whole lookup, so the service may go meanwhile.
    DomainResolver resolver(m_options.resolver.value_or(DomainResolverOptions{}));
    const std::optional<QString> ip = co_await resolver.resolveFirst(domain);
    const qint64 ms = timer.elapsed();
    if (!ip) {
        trace(QStringLiteral("DNS 解析失败: ") + domain + QStringLiteral(" (") + QString::number(ms)
              + QStringLiteral("ms)"));
        co_return std::nullopt;
    }
    trace(QStringLiteral("DNS 解析结果: ") + domain + QStringLiteral(" → ") + *ip + QStringLiteral(" (")
          + QString::number(ms) + QStringLiteral("ms)"));
    // Leaves the resolved address and the time taken with the reporter, as context for errors
    // captured later in the same connection.
    Breadcrumb crumb;
    crumb.message = QStringLiteral("DNS resolved: ") + domain + QStringLiteral(" → ") + *ip;
    crumb.category = QStringLiteral("dns");
    crumb.data = QJsonObject{{QStringLiteral("elapsed_ms"), ms}};
    ErrorReporter::instance().addBreadcrumb(crumb);
    co_return ip;
}

// Reads the template for the current mode and parses it. Problems with the text are shown as E2004
// and come back as an empty object, which modifyShadowSocksConfig() takes as the sign to stop.
QCoro::Task<Json> ConnectionService::loadJsonFile() {
    QPointer<ConnectionService> self(this);
    const QString name = StorageUtil::smartMode() ? kSmartTemplate : kGlobalTemplate;
    // One co_await per statement: GCC mishandles temporaries of co_await inside ?:.
    QString text;
    if (m_options.readTemplate) {
        text = co_await m_options.readTemplate(name);
    } else {
        FileManager cache(name);
        text = co_await cache.readTemplate();
    }
    if (!self) {
        co_return Json::object();
    }
    if (text.isEmpty()) {
        _showError(ConnectError::kBadTemplate, QStringLiteral("loadJsonFile: empty template"));
        co_return Json::object();
    }
    Json config;
    try {
        const std::string utf8 = text.toStdString();
        // Depth is tested before parsing, so deeply nested text never reaches the parser. The
        // exception thrown here lands in the same handler as a syntax error, so both give E2004.
        if (!JsonLimits::withinDepth(utf8)) {
            throw std::runtime_error("nested too deeply");
        }
        config = Json::parse(utf8);
    } catch (const std::exception& e) {
        _showError(ConnectError::kBadTemplate,
                   QStringLiteral("loadJsonFile jsonDecode failed: ") + QString::fromUtf8(e.what()));
        co_return Json::object();
    }
    if (!config.is_object()) {
        _showError(ConnectError::kBadTemplate, QStringLiteral("loadJsonFile jsonDecode failed: not a JSON object"));
        co_return Json::object();
    }
    co_return config;
}

// Writes the node's values into the first outbound whose type is "shadowsocks" and leaves other
// entries alone. The configuration is taken by value, so the caller's copy is not changed. With no
// such entry, or no outbounds array, the template comes back with its content unaltered.
QString ConnectionService::fillTemplate(Json config, const QString& ip, const std::optional<QString>& nodePort,
                                        const std::optional<QString>& nodeMethod, const QString& loginUuid) {
    auto outbounds = config.find("outbounds");
    if (outbounds != config.end() && outbounds->is_array()) {
        for (auto& entry : *outbounds) {
            if (!entry.is_object() || entry.value("type", Json()) != "shadowsocks") {
                continue;
            }
            // Existing keys keep their place; missing ones are appended in this order.
            entry["server"] = ip.toStdString();
            entry["server_port"] = parsePort(nodePort);
            // An absent method is written as JSON null rather than an empty string. startVpn()
            // refuses such a node before the host sees the text.
            entry["method"] = nodeMethod ? Json(nodeMethod->toStdString()) : Json();
            entry["password"] = loginUuid.toStdString();
            break;
        }
    }
    // Compact output. The replace handler substitutes invalid UTF-8 bytes, where the default
    // handler would throw from here.
    return QString::fromStdString(config.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QCoro::Task<std::optional<QString>> ConnectionService::modifyShadowSocksConfig(Node node, QString ip) {
    QPointer<ConnectionService> self(this);
    const Json config = co_await loadJsonFile();
    if (!self || config.empty()) {
        co_return std::nullopt;
    }
    // A port that is text but no number cannot go into the configuration: the same code as
    // the connect's own port check.
    if (node.nodePort) {
        // Only the conversion is tested. " 443 " passes and "abc" stops with E2001, while an
        // absent port skips the test, is written as 0 and is then refused by startVpn().
        bool ok = false;
        node.nodePort->trimmed().toInt(&ok, 10);
        if (!ok) {
            _showError(ConnectError::kBadPort, QStringLiteral("port=") + *node.nodePort);
            co_return std::nullopt;
        }
    }
    co_return fillTemplate(config, ip, node.nodePort, node.nodeMethod, UserInfoStorage::loginUuid());
}

// Clears the marks in storage and then on the current node, which is a separate copy. A storage
// failure is traced and the copy is cleared all the same. The signal goes out only if a mark was
// actually removed.
QCoro::Task<void> ConnectionService::clearRecentlyUse() {
    QPointer<ConnectionService> self(this);
    try {
        co_await storage().clearRecentUse();
    } catch (const std::exception& e) {
        trace(QStringLiteral("clearRecentlyUse failed: ") + QString::fromUtf8(e.what()));
    }
    if (self && m_currentNode && m_currentNode->useDate) {
        m_currentNode->useDate.reset();
        Q_EMIT changed();
    }
}

// Marks the node as used now, in seconds since the epoch, and returns the row as stored. It gives
// an empty optional for a node without an id, one no longer in storage, or a storage error.
QCoro::Task<std::optional<Node>> ConnectionService::recordUse(Node node) {
    if (!node.nodeid) {
        co_return std::nullopt;
    }
    const qint64 now = m_options.now ? m_options.now() : QDateTime::currentSecsSinceEpoch();
    // Fetched before the first wait. The code after it works on this reference and on locals,
    // which is why no check on the service is needed here.
    AppStorage& store = storage();
    try {
        // The stored row, not the caller's copy: ids change with every list refresh, and the
        // other marks may have moved on meanwhile.
        const std::vector<Node> all = co_await store.getAllNodes();
        const auto it =
            std::find_if(all.begin(), all.end(), [&node](const Node& n) { return n.nodeid == node.nodeid; });
        if (it == all.end()) {
            co_return std::nullopt;
        }
        Node stored = *it;
        stored.useDate = now;
        co_await store.updateNode(stored);
        co_return stored;
    } catch (const std::exception& e) {
        trace(QStringLiteral("recordUse failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// The one path for errors the user sees: it reports the code with its category as tags, shows a
// toast, writes a trace and emits errorShown(). The toast has only the code; the detail goes to
// the report and the trace. An absent detail is left out of the report but reads "null" in the
// trace.
void ConnectionService::_showError(const QString& code, const std::optional<QString>& detail) {
    QMap<QString, QString> tags{{QStringLiteral("error_code"), code}};
    const QString category = ConnectError::category(code);
    if (!category.isEmpty()) {
        tags.insert(QStringLiteral("error_category"), category);
    }
    QJsonObject extras;
    if (detail) {
        extras.insert(QStringLiteral("detail"), *detail);
    }
    ErrorReporter::instance().captureMessage(QStringLiteral("ConnectError ") + code,
                                             ConnectError::levelForErrorCode(code), tags, extras);
    ToastPresenter::show(QStringLiteral("错误代码 ") + code + QStringLiteral("，请重试"));
    trace(QStringLiteral("[") + code + QStringLiteral("] ") + orNull(detail));
    Q_EMIT errorShown(code);
}
