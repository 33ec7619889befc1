#pragma once
// The connection behaviour a screen controller takes on: a Node to a running tunnel and back.
// Resolves the node's host name, fills the routing template of the current mode, checks every
// argument before the host sees it, talks to the host through PlatformService with fixed time
// limits, keeps the controller's connected flag and turns every failure into a short code that
// is shown, traced and reported.
//
// Mix it into a BaseController and hand it the controller:
//   class HomeController final : public BaseController, public ConnectMixin {
//       HomeController() : ConnectMixin(this) {}
//   };
// Coroutines guard on that controller: when it is deleted mid-await they return at once
// (with no result) without touching anything of it.

#include "app/app_utils/domain/domain_resolver.h"
#include "app/model/node.h"
#include "common_utils/network/json.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

// Time limits of the host calls.
struct ConnectLimits {
    std::chrono::milliseconds start{40'000};
    // The status check after a start that got no reply in time.
    std::chrono::milliseconds statusAfterStart{5'000};
    std::chrono::milliseconds switchNode{20'000};
};

class ConnectMixin {
public:
    static constexpr std::chrono::milliseconds kStartLimit = ConnectLimits{}.start;
    static constexpr std::chrono::milliseconds kStatusAfterStartLimit = ConnectLimits{}.statusAfterStart;
    static constexpr std::chrono::milliseconds kSwitchLimit = ConnectLimits{}.switchNode;

    static inline const QString kSmartTemplate = QStringLiteral("template_windows_smart.json");
    static inline const QString kGlobalTemplate = QStringLiteral("template_windows_global.json");

    explicit ConnectMixin(NotifyMixin* owner);
    virtual ~ConnectMixin();
    ConnectMixin(const ConnectMixin&) = delete;
    ConnectMixin& operator=(const ConnectMixin&) = delete;

    // The last known tunnel state; every change goes through updateConnectStatus.
    bool isConnected() const { return m_isConnected; }
    // Stores the flag and notifies "updateConnect".
    void updateConnectStatus(bool flag);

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

    // One IPv4 address for a host name, or the text itself when it is an address literal.
    static QCoro::Task<std::optional<QString>> getResolveIp(QString domain);
    // The template of the current mode; an empty object when it is missing or broken (E2004).
    QCoro::Task<Json> loadJsonFile();
    // The template filled with the node, as compact JSON; none when the template is empty.
    QCoro::Task<std::optional<QString>> modifyShadowSocksConfig(Node node, QString ip);
    // Fills the first "shadowsocks" outbound of the template (keys keep their order, missing
    // ones are appended). A template without one goes out unchanged.
    static QString fillTemplate(Json config, const QString& ip, const std::optional<QString>& nodePort,
                                const std::optional<QString>& nodeMethod, const QString& loginUuid);
    // Every node's use date cleared.
    QCoro::Task<void> clearRecentlyUse();

    // Report event, the coded toast, then the trace line.
    void _showError(const QString& code, const std::optional<QString>& detail);

    // The decimal port of a node ("0" when missing or not a number).
    static int parsePort(const std::optional<QString>& nodePort);

    // Tests point name lookups at a resolver of their own; none restores the default.
    static void setResolverOptionsForTesting(std::optional<DomainResolverOptions> options);
    // Tests shorten the host call limits; none restores the fixed ones.
    using Limits = ConnectLimits;
    static void setLimitsForTesting(std::optional<ConnectLimits> limits);

protected:
    NotifyMixin* connectOwner() const { return m_owner; }

private:
    QPointer<NotifyMixin> m_owner;
    bool m_isConnected = false;
};
