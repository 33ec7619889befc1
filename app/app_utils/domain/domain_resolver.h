#pragma once
// Turns a node's host name into one IPv4 address: DNS-over-HTTPS resolvers first (JSON API,
// CNAME chains followed here), the system resolver as fallback, answers cached for two
// minutes. After repeated DoH failures the system resolver is preferred for a while.
// Callers make a new DomainResolver per lookup; cache and counters are process-wide.

#include "app/app_utils/domain/doh_reply.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <variant>

struct DomainResolverState {
    struct CacheEntry {
        QString ip;
        qint64 time = 0;  // milliseconds since the epoch
    };
    QHash<QString, CacheEntry> cache;
    std::optional<std::mt19937> random;  // seeded at first use
    int dohFailureCount = 0;
    std::optional<qint64> systemPreferredUntil;

    // The one every resolver shares unless told otherwise.
    static DomainResolverState& process();
};

struct SystemLookupResult {
    enum class Failure { None, Socket, Timeout, Other };
    QStringList addresses;
    Failure failure = Failure::None;
    QString message;
};

enum class ResolverReportLevel { Warning, Error };

struct DomainResolverOptions {
    QStringList resolvers;  // empty: the three of the build settings
    // Trusted in addition to the system roots (a test authority); verification stays on.
    QList<QSslCertificate> extraCaCertificates;
    std::chrono::milliseconds dohConnectTimeout{5000};
    std::chrono::milliseconds dohHeaderTimeout{5000};
    std::chrono::milliseconds systemTimeout{5000};
    std::chrono::milliseconds systemRetryDelay{500};
    // The operating system's resolver; default QHostInfo.
    std::function<QCoro::Task<SystemLookupResult>(QString name, std::chrono::milliseconds timeout)> systemLookup;
    // Reports and breadcrumbs; default the error-reporting client.
    std::function<void(QString message, ResolverReportLevel level, QStringList params)> report;
    std::function<void(QString message, ResolverReportLevel level)> breadcrumb;
    // Milliseconds since the epoch.
    std::function<qint64()> clock;
    DomainResolverState* state = nullptr;  // default: the process-wide state
    // DoH requests go through this client when set, so a burst of lookups shares one client
    // (its thread and kept-alive connections); otherwise each attempt has its own. Must
    // outlive the lookups.
    QNetworkAccessManager* network = nullptr;
};

class DomainResolver final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCacheLifetimeMs = 120'000;
    static constexpr int kCnameDepthLimit = 5;
    static constexpr int kDohFailureThreshold = 5;
    static constexpr qint64 kSystemPreferredMs = 60'000;
    static constexpr int kSystemAttempts = 2;

    explicit DomainResolver(DomainResolverOptions options = {}, QObject* parent = nullptr);

    // One IPv4 address for the name, or none. Never fails.
    QCoro::Task<std::optional<QString>> resolveFirst(QString domain);

    static bool isValidIPv4(const QString& text);

private:
    struct ResolveResult {
        std::optional<QString> ip;
        QString error;
    };

    QCoro::Task<ResolveResult> resolveViaDoh(QString name, QString resolver, int depth, QStringList visited);
    QCoro::Task<ResolveResult> resolveViaSystem(QString name);
    std::optional<QString> fromCache(const QString& name);
    void putCache(const QString& name, const QString& ip);
    QString pick(const QStringList& ips);
    qint64 now() const;
    void report(const QString& message, ResolverReportLevel level, const QStringList& params) const;

    DomainResolverOptions m_options;
    DomainResolverState* m_state;
};
