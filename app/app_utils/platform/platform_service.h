#pragma once
// The app's only door to the host's VPN functions, over the channel
// "com.tallowmere.velunar/vpn". Holds no connection state: callers validate, apply their
// own time limits and map failures to codes.

#include "contract/vpn_contract.h"
#include "engine/method_channel.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Every "onNativeError" the host sends, announced on the UI thread after it was reported.
class NativeErrorNotifier final : public QObject {
    Q_OBJECT
public:
    static NativeErrorNotifier& instance();
Q_SIGNALS:
    // level "error", "warning" or "info"; code like "E3006", empty when the host gave none.
    void received(const QString& level, const QString& code, const QString& text);
};

class PlatformService final {
public:
    static constexpr const char* kChannelName = velunar::contract::kChannelName;
    // Without a caller's limit a request waits as long as the host takes.
    static constexpr std::chrono::milliseconds kNoLimit = std::chrono::hours(24);

    // Created on first use on the app's messenger; creating it installs the handler for the
    // host's calls ("onNativeError").
    static PlatformService& instance();
    // Tests: a fresh instance on the given messenger (nullptr drops it).
    static void resetForTesting(tressel::BinaryMessenger* messenger);

    QCoro::Task<tressel::MethodReply> startVpn(tressel::EncodableMap args,
                                               std::chrono::milliseconds timeout = kNoLimit);
    QCoro::Task<tressel::MethodReply> stopVpn(tressel::EncodableMap args = {},
                                              std::chrono::milliseconds timeout = kNoLimit);
    QCoro::Task<tressel::MethodReply> switchNode(tressel::EncodableMap args,
                                                 std::chrono::milliseconds timeout = kNoLimit);
    QCoro::Task<tressel::MethodReply> checkVpn(tressel::EncodableMap args,
                                               std::chrono::milliseconds timeout = kNoLimit);
    // Fire and forget; every failure, a missing handler included, is swallowed.
    void forceGC();

    // What the host's "onNativeError" call turns into (exposed for tests).
    struct NativeError {
        QString text;
        QString level;  // "error", "warning" or "info"
        std::optional<QString> code;
    };
    static std::optional<NativeError> parseNativeError(const tressel::EncodableValue& arguments);
    static void handleNativeError(const tressel::EncodableValue& arguments);

private:
    explicit PlatformService(tressel::BinaryMessenger* messenger);
    std::unique_ptr<tressel::MethodChannel> m_channel;
};

// Channel values as text for report extras: texts as they are, numbers in decimal.
QString channelValueText(const tressel::EncodableValue& value);
