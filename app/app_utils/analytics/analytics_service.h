#pragma once
// Usage events posted straight to the measurement service's collection path, outside the
// backend pipeline. Fire and forget: a failure is a trace line and nothing else; nothing is
// retried and the caller never sees it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

struct AnalyticsSettings {
    QString origin;     // scheme://host[:port] of the collection service (a build setting)
    QString appId;      // measurement app identifier (installation settings)
    QString apiSecret;  // measurement API secret (installation settings)

    // Without both identifiers nothing is sent.
    bool isComplete() const { return !origin.isEmpty() && !appId.isEmpty() && !apiSecret.isEmpty(); }
};

class AnalyticsService final : public QObject {
    Q_OBJECT
public:
    static inline const QString kInstanceIdKey = QStringLiteral("analytics_app_instance_id");
    static constexpr int kTimeoutMs = 15000;

    static AnalyticsService& instance();

    void configure(AnalyticsSettings settings);
    const AnalyticsSettings& settings() const { return m_settings; }

    // Posts one event. Completes when the post has ended either way; true for status 204.
    // Most callers do not wait for it.
    QCoro::Task<bool> sendEvent(QString name, std::optional<QVariantMap> params = std::nullopt);

    // The client instance identifier, created and stored on first use:
    // <ms since epoch>-<random below 2^32>-<random below 2^32>.
    static QString appInstanceId();

    // The request as it goes out (exposed for tests).
    static QUrl collectUrl(const AnalyticsSettings& settings, const QString& userId);
    static QByteArray body(const QString& instanceId, const QString& name, const std::optional<QVariantMap>& params);

    // Tests: the signed-in user's id (default: the stored user record's).
    void setUserIdProvider(std::function<QString()> provider);

private:
    AnalyticsService() = default;
    QNetworkAccessManager* network();

    AnalyticsSettings m_settings;
    std::function<QString()> m_userId;
    QNetworkAccessManager* m_network = nullptr;
};

// The calls the screens use.
class Analytics final {
public:
    // sendEvent without params, not waited for.
    static void logEvent(const QString& name);
    // sendEvent with params, not waited for.
    static void logEvent(const QString& name, const QVariantMap& params);
    // "sign_up" with {"method": method}; the user-name registration waits for it.
    static QCoro::Task<bool> logSignUp(QString method);

    Analytics() = delete;
};
