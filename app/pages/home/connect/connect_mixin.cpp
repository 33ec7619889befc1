#include "app/pages/home/connect/connect_mixin.h"

#include "app/app_utils/domain/file_manager.h"
#include "app/app_utils/platform/platform_service.h"
#include "app/app_utils/reporting/error_reporter.h"
#include "app/app_utils/storage/app_storage.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "app/pages/home/connect/connect_error.h"
#include "common_utils/network/json_limits.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/toast_presenter.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcConnect, "velunar.connect")

using tressel::EncodableMap;
using tressel::EncodableValue;
using tressel::MethodReply;

namespace {

std::optional<DomainResolverOptions>& resolverOptions() {
    static std::optional<DomainResolverOptions> options;
    return options;
}

ConnectMixin::Limits& limits() {
    static ConnectMixin::Limits l;
    return l;
}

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

EncodableValue integerValue(qint64 value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        return EncodableValue(static_cast<int32_t>(value));
    }
    return EncodableValue(static_cast<int64_t>(value));
}

std::optional<int> replyInt(const MethodReply& reply) {
    int64_t value = 0;
    if (!reply.value.toInt64(value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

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

QString seconds(std::chrono::milliseconds limit) {
    return QString::number(limit.count() / 1000.0, 'f', 1);
}

bool isAddressLiteral(const QString& text) {
    if (DomainResolver::isValidIPv4(text)) {
        return true;
    }
    QHostAddress address;
    return text.contains(QLatin1Char(':')) && address.setAddress(text)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

ConnectMixin::ConnectMixin(NotifyMixin* owner) : m_owner(owner) {}

ConnectMixin::~ConnectMixin() = default;

void ConnectMixin::updateConnectStatus(bool flag) {
    m_isConnected = flag;
    if (m_owner) {
        m_owner->notifySingleListener(QStringLiteral("updateConnect"));
    }
}

int ConnectMixin::parsePort(const std::optional<QString>& nodePort) {
    if (!nodePort) {
        return 0;
    }
    bool ok = false;
    const int port = nodePort->trimmed().toInt(&ok, 10);
    return ok ? port : 0;
}

QCoro::Task<std::optional<int>> ConnectMixin::startVpn(Node node, std::optional<QString> ip,
                                                       std::optional<QString> json) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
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

    EncodableMap args;
    args[EncodableValue("host")] = EncodableValue(ip->toStdString());
    args[EncodableValue("port")] = EncodableValue(static_cast<int32_t>(port));
    args[EncodableValue("method")] = EncodableValue(method.toStdString());
    args[EncodableValue("global")] = EncodableValue(!StorageUtil::smartMode());
    args[EncodableValue("uuid")] = EncodableValue(uuid.toStdString());
    args[EncodableValue("tunId")] = EncodableValue(uuid.toStdString());
    args[EncodableValue("timeout_seconds")] = integerValue(UserInfoStorage::getTimeOutSeconds());
    args[EncodableValue("config")] = json ? EncodableValue(json->toStdString()) : EncodableValue();

    const MethodReply reply = co_await PlatformService::instance().startVpn(std::move(args), limits().start);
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
        _showError(ConnectError::fromPlatformMessage(message), message);
        co_return std::nullopt;
    }
    case MethodReply::Kind::NoReply: {
        // The reply may only be late: ask the host whether the tunnel came up after all.
        const std::optional<bool> running = co_await checkVpn(limits().statusAfterStart);
        if (!self) {
            co_return std::nullopt;
        }
        const bool up = running.value_or(false);
        updateConnectStatus(up);
        if (!up) {
            _showError(ConnectError::kStartTimeout,
                       QStringLiteral("startVpn reply timeout: no reply within %1 s").arg(seconds(limits().start)));
            co_return std::nullopt;
        }
        co_return 0;
    }
    default:
        reportBridgeFault(QStringLiteral("startVpn"), reply);
        co_return std::nullopt;
    }
}

QCoro::Task<void> ConnectMixin::stopVpn(bool update) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return;
    }
    const MethodReply reply = co_await PlatformService::instance().stopVpn(EncodableMap{});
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

QCoro::Task<std::optional<int>> ConnectMixin::switchNode(Node node, QString ip) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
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

    EncodableMap args;
    args[EncodableValue("server")] = EncodableValue(ip.toStdString());
    args[EncodableValue("port")] = EncodableValue(static_cast<int32_t>(port));
    args[EncodableValue("method")] = EncodableValue(method.toStdString());
    args[EncodableValue("password")] = EncodableValue(uuid.toStdString());
    const MethodReply reply = co_await PlatformService::instance().switchNode(std::move(args), limits().switchNode);
    if (!self) {
        co_return std::nullopt;
    }
    if (reply.kind == MethodReply::Kind::Success) {
        co_return replyInt(reply);
    }
    if (reply.kind == MethodReply::Kind::Error) {
        const QString message = replyMessage(reply);
        trace(QStringLiteral("switchNode [") + ConnectError::fromPlatformMessage(message) + QStringLiteral("]: ")
              + message);
        co_return std::nullopt;
    }
    const QString error = reply.kind == MethodReply::Kind::NoReply
                              ? QStringLiteral("no reply within %1 s").arg(seconds(limits().switchNode))
                              : replyKindText(reply);
    trace(QStringLiteral("switchNode [") + ConnectError::kUnknown + QStringLiteral("]: ") + error);
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> ConnectMixin::checkVpn(std::optional<std::chrono::milliseconds> limit) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    EncodableMap args;
    args[EncodableValue("tunId")] = EncodableValue(UserInfoStorage::loginUuid().toStdString());
    const MethodReply reply =
        co_await PlatformService::instance().checkVpn(std::move(args), limit.value_or(PlatformService::kNoLimit));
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

QCoro::Task<std::optional<QString>> ConnectMixin::getResolveIp(QString domain) {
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
    // The resolver object lives in this frame for the whole lookup.
    DomainResolver resolver(resolverOptions().value_or(DomainResolverOptions{}));
    const std::optional<QString> ip = co_await resolver.resolveFirst(domain);
    const qint64 ms = timer.elapsed();
    if (!ip) {
        trace(QStringLiteral("DNS 解析失败: ") + domain + QStringLiteral(" (") + QString::number(ms)
              + QStringLiteral("ms)"));
        co_return std::nullopt;
    }
    trace(QStringLiteral("DNS 解析结果: ") + domain + QStringLiteral(" → ") + *ip + QStringLiteral(" (")
          + QString::number(ms) + QStringLiteral("ms)"));
    Breadcrumb crumb;
    crumb.message = QStringLiteral("DNS resolved: ") + domain + QStringLiteral(" → ") + *ip;
    crumb.category = QStringLiteral("dns");
    crumb.data = QJsonObject{{QStringLiteral("elapsed_ms"), ms}};
    ErrorReporter::instance().addBreadcrumb(crumb);
    co_return ip;
}

QCoro::Task<Json> ConnectMixin::loadJsonFile() {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return Json::object();
    }
    const QString name = StorageUtil::smartMode() ? kSmartTemplate : kGlobalTemplate;
    const QString text = co_await FileManager(name).readTemplate();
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

QString ConnectMixin::fillTemplate(Json config, const QString& ip, const std::optional<QString>& nodePort,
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
            entry["method"] = nodeMethod ? Json(nodeMethod->toStdString()) : Json();
            entry["password"] = loginUuid.toStdString();
            break;
        }
    }
    return QString::fromStdString(config.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QCoro::Task<std::optional<QString>> ConnectMixin::modifyShadowSocksConfig(Node node, QString ip) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    const Json config = co_await loadJsonFile();
    if (!self) {
        co_return std::nullopt;
    }
    if (config.empty()) {
        co_return std::nullopt;
    }
    // A port that is text but no number cannot go into the configuration: the same code as
    // the connect's own port check.
    if (node.nodePort) {
        bool ok = false;
        node.nodePort->trimmed().toInt(&ok, 10);
        if (!ok) {
            _showError(ConnectError::kBadPort, QStringLiteral("port=") + *node.nodePort);
            co_return std::nullopt;
        }
    }
    co_return fillTemplate(config, ip, node.nodePort, node.nodeMethod, UserInfoStorage::loginUuid());
}

QCoro::Task<void> ConnectMixin::clearRecentlyUse() {
    // Touches nothing of this object after the wait, so no guard is needed.
    try {
        co_await AppStorage::instance().clearRecentUse();
    } catch (const std::exception& e) {
        trace(QStringLiteral("clearRecentlyUse failed: ") + QString::fromUtf8(e.what()));
    }
}

void ConnectMixin::_showError(const QString& code, const std::optional<QString>& detail) {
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
}

void ConnectMixin::setResolverOptionsForTesting(std::optional<DomainResolverOptions> options) {
    resolverOptions() = std::move(options);
}

void ConnectMixin::setLimitsForTesting(std::optional<Limits> l) {
    limits() = l.value_or(Limits{});
}
