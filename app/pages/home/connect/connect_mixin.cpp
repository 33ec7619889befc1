/*
 * Passes a controller's tunnel operations to the connection service and the service's changes back
 * to the controller. Most operations hold a QPointer to the owner in the coroutine frame and test
 * it before the call and after the wait, because the mixin goes away together with its owner. The
 * service itself may carry on with the operation after that.
 */
#include "app/pages/home/connect/connect_mixin.h"

// Every operation runs in the service; the controller's guard decides whether its caller still
// gets the result.

ConnectMixin::ConnectMixin(NotifyMixin* owner, ConnectionService* connection)
    : m_owner(owner),
      m_ownConnection(connection ? nullptr : std::make_unique<ConnectionService>()),
      m_connection(connection ? connection : m_ownConnection.get()) {
    // Connecting with the owner as context needs its QObject part to exist already, so the
    // controller must list its QObject base before this mixin. The lambda calls a virtual method,
    // so a controller's override gets the change.
    if (owner) {
        m_changed = QObject::connect(m_connection, &ConnectionService::changed, owner, [this] { connectionChanged(); });
    }
}

ConnectMixin::~ConnectMixin() {
    // The owner's QObject part is destroyed after this mixin, so the connection would not end by
    // itself in time and a late signal would reach a destroyed object.
    QObject::disconnect(m_changed);
}

void ConnectMixin::connectionChanged() {
    if (m_owner) {
        m_owner->notifySingleListener(QStringLiteral("updateConnect"));
    }
}

QCoro::Task<std::optional<int>> ConnectMixin::startVpn(Node node, std::optional<QString> ip,
                                                       std::optional<QString> json) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<int> result = co_await m_connection->startVpn(std::move(node), std::move(ip), std::move(json));
    // From here on this may be dangling; only self and the local result may be touched.
    if (!self) {
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<void> ConnectMixin::stopVpn(bool update) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return;
    }
    // Nothing follows the wait, so no second check is needed.
    co_await m_connection->stopVpn(update);
}

QCoro::Task<std::optional<int>> ConnectMixin::switchNode(Node node, QString ip) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<int> result = co_await m_connection->switchNode(std::move(node), std::move(ip));
    if (!self) {
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<std::optional<bool>> ConnectMixin::checkVpn(std::optional<std::chrono::milliseconds> limit) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    const std::optional<bool> result = co_await m_connection->checkVpn(limit);
    if (!self) {
        co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> ConnectMixin::getResolveIp(QString domain) {
    // Hands out the service's own task, without an owner check; a caller that uses its members
    // afterwards has to guard itself.
    return m_connection->getResolveIp(std::move(domain));
}

QCoro::Task<Json> ConnectMixin::loadJsonFile() {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        // An empty object is also what a missing template gives, so callers need no separate case
        // for a deleted owner.
        co_return Json::object();
    }
    Json config = co_await m_connection->loadJsonFile();
    if (!self) {
        co_return Json::object();
    }
    co_return config;
}

QCoro::Task<std::optional<QString>> ConnectMixin::modifyShadowSocksConfig(Node node, QString ip) {
    QPointer<NotifyMixin> self(m_owner);
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<QString> config = co_await m_connection->modifyShadowSocksConfig(std::move(node), std::move(ip));
    if (!self) {
        co_return std::nullopt;
    }
    co_return config;
}

QCoro::Task<void> ConnectMixin::clearRecentlyUse() {
    co_await m_connection->clearRecentlyUse();
}
