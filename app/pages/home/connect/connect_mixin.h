#pragma once
// The connection behaviour a screen controller takes on: a Node to a running tunnel and back.
// The work is the app's ConnectionService (owned by the root, shared by every screen); this
// mixin gives a controller the operations under their usual names and turns every change of
// the service into the controller's "updateConnect" notification.
//
// Mix it into a BaseController and hand it the controller and the app's service:
//   class HomeController final : public BaseController, public ConnectMixin {
//       explicit HomeController(ConnectionService* connection) : ConnectMixin(this, connection) {}
//   };
// Without a service the controller gets one of its own (a controller on its own, in tests).
// Coroutines guard on the controller: when it is deleted mid-await they return at once (with
// no result) without touching anything of it.

#include "app/app_utils/connection/connection_service.h"
#include "app/model/node.h"
#include "common_utils/network/json.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class ConnectMixin {
public:
    static constexpr std::chrono::milliseconds kStartLimit = ConnectLimits{}.start;
    static constexpr std::chrono::milliseconds kStatusAfterStartLimit = ConnectLimits{}.statusAfterStart;
    static constexpr std::chrono::milliseconds kSwitchLimit = ConnectLimits{}.switchNode;

    static inline const QString kSmartTemplate = ConnectionService::kSmartTemplate;
    static inline const QString kGlobalTemplate = ConnectionService::kGlobalTemplate;
    using Limits = ConnectLimits;

    explicit ConnectMixin(NotifyMixin* owner, ConnectionService* connection = nullptr);
    virtual ~ConnectMixin();
    ConnectMixin(const ConnectMixin&) = delete;
    ConnectMixin& operator=(const ConnectMixin&) = delete;

    ConnectionService& connection() const { return *m_connection; }

    // The last known tunnel state; every change goes through updateConnectStatus.
    bool isConnected() const { return m_connection->isConnected(); }
    // Stores the flag and notifies "updateConnect".
    void updateConnectStatus(bool flag) { m_connection->updateConnectStatus(flag); }

    // Connect. Without ip the node's host name is resolved here; json is the filled
    // configuration (modifyShadowSocksConfig) or none. The host's answer, 0 meaning up;
    // none when it failed (already shown and reported).
    QCoro::Task<std::optional<int>> startVpn(Node node, std::optional<QString> ip = std::nullopt,
                                             std::optional<QString> json = std::nullopt);
    // Disconnect; with update false the connected flag is left alone. A host error shows
    // E3008 and keeps the flag.
    QCoro::Task<void> stopVpn(bool update = true);
    // Hot switch of the running tunnel; none when it failed (traced, not shown). Does not
    // touch the connected flag.
    QCoro::Task<std::optional<int>> switchNode(Node node, QString ip);
    // Whether the host's tunnel runs; none when the host answered null. A host error is false.
    // limit: the caller's own time limit; an expired one gives false.
    QCoro::Task<std::optional<bool>> checkVpn(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // One address for a host name, or the text itself when it is an address literal.
    QCoro::Task<std::optional<QString>> getResolveIp(QString domain);
    // The template of the current mode; an empty object when it is missing or broken (E2004).
    QCoro::Task<Json> loadJsonFile();
    // The template filled with the node, as compact JSON; none when the template is empty.
    QCoro::Task<std::optional<QString>> modifyShadowSocksConfig(Node node, QString ip);
    static QString fillTemplate(Json config, const QString& ip, const std::optional<QString>& nodePort,
                                const std::optional<QString>& nodeMethod, const QString& loginUuid) {
        return ConnectionService::fillTemplate(std::move(config), ip, nodePort, nodeMethod, loginUuid);
    }
    // Every node's use date cleared.
    QCoro::Task<void> clearRecentlyUse();

    // Report event, the coded toast, then the trace line.
    void _showError(const QString& code, const std::optional<QString>& detail) {
        m_connection->_showError(code, detail);
    }

    // The decimal port of a node ("0" when missing or not a number).
    static int parsePort(const std::optional<QString>& nodePort) { return ConnectionService::parsePort(nodePort); }

protected:
    NotifyMixin* connectOwner() const { return m_owner; }
    // The service changed: by default the owner notifies "updateConnect".
    virtual void connectionChanged();

private:
    QPointer<NotifyMixin> m_owner;
    std::unique_ptr<ConnectionService> m_ownConnection;
    ConnectionService* m_connection;
    QMetaObject::Connection m_changed;
};
