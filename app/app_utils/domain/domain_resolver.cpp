/*
 * Resolves a host name to one IPv4 address, over DNS-over-HTTPS first and through the system's DNS
 * as fallback. A call goes through the cache, the system lookup if it is preferred at the moment,
 * each DoH server in turn, and then repeated system lookups; the first address found is cached and
 * returned. The cache, the failure count and the preference live in a state object that resolvers
 * can share. The work is done in coroutines that may outlive the resolver, so they check that it
 * still exists before using its members again.
 */
#include "app/app_utils/domain/domain_resolver.h"

#include "app/app_utils/reporting/error_reporter.h"

#include "velunar_build_settings.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

ReportLevel toReportLevel(ResolverReportLevel level) {
    return level == ResolverReportLevel::Error ? ReportLevel::Error : ReportLevel::Warning;
}

// Carries one QHostInfo answer to an awaiting coroutine.
class LookupSignal final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done(const QHostInfo& info);
};

// Objects that may be the sender of the signal that resumed us are released this way.
struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

QCoro::Task<SystemLookupResult> qtSystemLookup(QString name, std::chrono::milliseconds timeout) {
    std::unique_ptr<LookupSignal, DeleteLater> carrier(new LookupSignal);
    LookupSignal* raw = carrier.get();
    // The carrier is also the context object of the lookup, so the callback is not run once the
    // carrier is gone.
    const int id = QHostInfo::lookupHost(name, raw, [raw](const QHostInfo& info) { Q_EMIT raw->done(info); });
    // Empty when the timeout passes before the signal.
    const auto info = co_await qCoro(raw, &LookupSignal::done, timeout);
    SystemLookupResult result;
    if (!info) {
        // The lookup is of no more use after the timeout; aborting it keeps a late answer from
        // being delivered.
        QHostInfo::abortHostLookup(id);
        result.failure = SystemLookupResult::Failure::Timeout;
        co_return result;
    }
    const QHostInfo& answer = *info;
    if (answer.error() != QHostInfo::NoError) {
        result.failure = SystemLookupResult::Failure::Socket;
        result.message = answer.errorString();
        co_return result;
    }
    for (const QHostAddress& a : answer.addresses()) {
        // IPv6 addresses are passed on as well; resolveViaSystem() sorts them out.
        result.addresses << a.toString();
    }
    co_return result;
}

}  // namespace

DomainResolverState& DomainResolverState::process() {
    // One instance for the process, so addresses and failures seen by one resolver count for the
    // next one too, unless the options bring their own state.
    static DomainResolverState s;
    return s;
}

DomainResolver::DomainResolver(DomainResolverOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (m_options.resolvers.isEmpty()) {
        for (const char* url : velunar::settings::kDohUrls) {
            m_options.resolvers << QString::fromUtf8(url);
        }
    }
    if (!m_options.systemLookup) {
        m_options.systemLookup = qtSystemLookup;
    }
    // Held as a plain pointer: a state given in the options has to outlive the resolver.
    m_state = m_options.state ? m_options.state : &DomainResolverState::process();
}

bool DomainResolver::isValidIPv4(const QString& text) {
    return isValidIPv4Text(text);
}

qint64 DomainResolver::now() const {
    // Cache ages and the period of system preference are both measured on this clock, so a clock
    // set in the options drives both.
    return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

void DomainResolver::report(const QString& message, ResolverReportLevel level, const QStringList& params) const {
    // A callback in the options takes the place of the error reporter; the message does not go to
    // both.
    if (m_options.report) {
        m_options.report(message, level, params);
        return;
    }
    QJsonObject extras{{QStringLiteral("params"), QJsonArray::fromStringList(params)}};
    ErrorReporter::instance().captureMessage(message, toReportLevel(level), {}, extras);
}

std::optional<QString> DomainResolver::fromCache(const QString& name) {
    auto it = m_state->cache.find(name);
    if (it == m_state->cache.end()) {
        return std::nullopt;
    }
    // An entry whose age equals the lifetime still counts. Expired ones are erased when they are
    // next asked for, not by a timer.
    if (now() - it->time <= kCacheLifetimeMs) {
        return it->ip;
    }
    m_state->cache.erase(it);
    return std::nullopt;
}

void DomainResolver::putCache(const QString& name, const QString& ip) {
    m_state->cache.insert(name, DomainResolverState::CacheEntry{ip, now()});
}

// The list must not be empty, as the range would then end at -1. Both callers ensure it:
// DohReply::parse() gives Addresses only with at least one entry, and resolveViaSystem() checks
// its list first.
QString DomainResolver::pick(const QStringList& ips) {
    // Seeded on first use, so a state that already holds a generator keeps it and can give
    // repeatable picks.
    if (!m_state->random) {
        m_state->random.emplace(std::random_device{}());
    }
    std::uniform_int_distribution<qsizetype> dist(0, ips.size() - 1);
    return ips.at(dist(*m_state->random));
}

QCoro::Task<std::optional<QString>> DomainResolver::resolveFirst(QString domain) {
    // The resolver can be destroyed while a lookup is awaited. After each co_await this pointer
    // has to be tested before a member, m_state included, is touched.
    QPointer<DomainResolver> self(this);
    // The normalised name is the cache key and is also what DohReply::parse() compares lower-cased
    // aliases with.
    const QString name = domain.trimmed().toLower();
    if (name.isEmpty()) {
        report(QStringLiteral("DNS resolve called with empty domain"), ResolverReportLevel::Warning, {domain});
        co_return std::nullopt;
    }
    if (auto cached = fromCache(name)) {
        co_return cached;
    }

    // After repeated DoH failures the system is asked first, once. If it has no answer, the call
    // goes on to DoH as usual, so this changes the order and shuts nothing out.
    if (m_state->systemPreferredUntil && now() < *m_state->systemPreferredUntil) {
        ResolveResult sys = co_await resolveViaSystem(name);
        if (!self) {
            co_return std::nullopt;
        }
        if (sys.ip) {
            putCache(name, *sys.ip);
            co_return sys.ip;
        }
    }

    QString lastDohError;
    // The loop runs over its own copy, because it is suspended in between and the member can go
    // away with the resolver.
    for (const QString& resolver : QStringList(m_options.resolvers)) {
        // Each server starts with depth 0 and an empty chain, so aliases followed on one do not
        // count against the next.
        ResolveResult doh = co_await resolveViaDoh(name, resolver, 0, {});
        if (!self) {
            co_return std::nullopt;
        }
        if (doh.ip) {
            // One DoH success ends the degraded phase at once: both the count and the preference
            // are cleared.
            m_state->dohFailureCount = 0;
            m_state->systemPreferredUntil.reset();
            putCache(name, *doh.ip);
            co_return doh.ip;
        }
        lastDohError = doh.error;
    }

    // Counts whole rounds, not servers: three servers failing in one call add 1. A success of the
    // system lookup does not reset it.
    const int failures = ++m_state->dohFailureCount;
    if (failures >= kDohFailureThreshold) {
        // The count stays at or above the threshold until DoH works again, so each further failed
        // round renews the period.
        m_state->systemPreferredUntil = now() + kSystemPreferredMs;
        qDebug().noquote() << QStringLiteral("[DoH] 连续失败 %1 次，降级系统 DNS 60s").arg(failures);
        const QString crumb = QStringLiteral("DoH degraded after %1 failures, system DNS for 60s").arg(failures);
        if (m_options.breadcrumb) {
            m_options.breadcrumb(crumb, ResolverReportLevel::Warning);
        } else {
            Breadcrumb b;
            b.message = crumb;
            b.category = QStringLiteral("dns");
            b.level = ReportLevel::Warning;
            ErrorReporter::instance().addBreadcrumb(std::move(b));
        }
    }

    qDebug().noquote() << QStringLiteral("DoH 全部失败，回退系统 DNS: ") + name;
    QString lastSysError;
    for (int attempt = 1; attempt <= kSystemAttempts; ++attempt) {
        ResolveResult sys = co_await resolveViaSystem(name);
        if (!self) {
            co_return std::nullopt;
        }
        if (sys.ip) {
            qDebug().noquote() << QStringLiteral("系统 DNS 解析成功 (第%1次): ").arg(attempt) + name
                                      + QStringLiteral(" → ") + *sys.ip;
            // Cached like a DoH answer, so DoH is not asked again for this name until the entry
            // expires.
            putCache(name, *sys.ip);
            co_return sys.ip;
        }
        lastSysError = sys.error;
        // The pause lies between attempts; after the last one the failure is reported without
        // delay.
        if (attempt < kSystemAttempts) {
            co_await QCoro::sleepFor(m_options.systemRetryDelay);
            if (!self) {
                co_return std::nullopt;
            }
        }
    }

    // Failures are not cached, so the next call for the name runs the whole sequence again.
    report(QStringLiteral("DNS resolve failed for all methods"), ResolverReportLevel::Error,
           {QStringLiteral("domain=") + name, QStringLiteral("lastDoHError=") + lastDohError,
            QStringLiteral("lastSysError=") + lastSysError});
    qDebug().noquote() << QStringLiteral("DNS 解析全部失败: ") + name;
    co_return std::nullopt;
}

QCoro::Task<DomainResolver::ResolveResult> DomainResolver::resolveViaDoh(QString name, QString resolver, int depth,
                                                                         QStringList visited) {
    QPointer<DomainResolver> self(this);
    // The first query has depth 0 and each alias followed adds 1. The 5 in the message is fixed
    // text and has to be changed together with the limit.
    if (depth > kCnameDepthLimit) {
        co_return ResolveResult{std::nullopt, QStringLiteral("CNAME depth exceeded (>5)")};
    }
    const QString arrow = QStringLiteral(" → ");
    // For a → b → a the third call finds a in the chain [a, b] and fails with "CNAME loop: a → b →
    // a". Without this test the loop would go on until the depth limit.
    if (visited.contains(name)) {
        report(QStringLiteral("CNAME loop detected"), ResolverReportLevel::Warning,
               {QStringLiteral("domain=") + name, QStringLiteral("chain=") + visited.join(arrow)});
        co_return ResolveResult{std::nullopt, QStringLiteral("CNAME loop: ") + visited.join(arrow) + arrow + name};
    }
    visited << name;

    // Without a shared client, one per attempt, so its connection is closed whatever happens.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> owned;
    QNetworkAccessManager* nam = m_options.network;
    if (!nam) {
        owned.reset(new QNetworkAccessManager);
        nam = owned.get();
    }
    QUrl url(resolver);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), name);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    // Replaces a query string that the server's URL may already have.
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/dns-json");
    // A redirect to another origin is not followed, so the name asked for is not passed on to a
    // different host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!m_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities, which stay valid.
        ssl.addCaCertificates(m_options.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = nam->get(request);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Connecting and the reply headers each have their own limit; Qt reports neither
    // separately, so the headers must arrive within both together.
    deadline.setInterval(m_options.dohConnectTimeout + m_options.dohHeaderTimeout);
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        // The abort ends the reply with an ordinary cancel error; the flag is what lets the code
        // below report a timeout.
        timedOut = true;
        // Queued: aborting finishes the reply, which resumes this coroutine; that must not
        // happen inside the timer's own signal.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    // The limit ends with the arrival of the headers; from there on the body is bounded by its
    // size.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &deadline, &QTimer::stop);
    // An answer of a few addresses is tiny; anything near this is not one.
    constexpr qint64 kMaxDohBytes = 64 * 1024;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxDohBytes) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    deadline.start();
    co_await reply;
    deadline.stop();
    // Deferred because the reply may be the sender of the signal that resumed us. It can still be
    // read below, as long as no co_await comes before the last use.
    reply->deleteLater();
    if (!self) {
        co_return ResolveResult{std::nullopt, QStringLiteral("resolver gone")};
    }
    // Tested before the status, since a reply aborted for want of headers has none and would pass
    // for a failed request.
    if (timedOut) {
        co_return ResolveResult{std::nullopt, QStringLiteral("DoH timeout (") + resolver + QLatin1Char(')')};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came at all, for example because connecting or the TLS
    // handshake failed.
    if (!status.isValid()) {
        const QString error = reply->errorString();
        if (reply->error() == QNetworkReply::TimeoutError) {
            co_return ResolveResult{std::nullopt, QStringLiteral("DoH timeout (") + resolver + QLatin1Char(')')};
        }
        qDebug().noquote() << QStringLiteral("DoH 请求失败 (") + resolver + QStringLiteral("): ") + error;
        co_return ResolveResult{std::nullopt, QStringLiteral("DoH exception: ") + error};
    }
    if (status.toInt() != 200) {
        co_return ResolveResult{std::nullopt, QStringLiteral("DoH HTTP %1 from ").arg(status.toInt()) + resolver};
    }
    const QByteArray body = reply->readAll();
    // A status of 200 does not prove a complete body: the transfer can break off later, or be
    // aborted above for its size. Such a body must not reach the parser.
    if (reply->error() != QNetworkReply::NoError) {
        const QString error = reply->errorString();
        qDebug().noquote() << QStringLiteral("DoH 请求失败 (") + resolver + QStringLiteral("): ") + error;
        co_return ResolveResult{std::nullopt, QStringLiteral("DoH exception: ") + error};
    }

    const DohReply parsed = DohReply::parse(body, name);
    if (const auto* failure = std::get_if<DohReply::Failure>(&parsed.outcome)) {
        if (failure->invalidJson) {
            report(QStringLiteral("DoH returned invalid JSON"), ResolverReportLevel::Warning,
                   {QStringLiteral("server=") + resolver, QStringLiteral("domain=") + name,
                    QStringLiteral("body=") + QString::fromUtf8(body).left(200)});
            co_return ResolveResult{std::nullopt, QStringLiteral("DoH invalid JSON from ") + resolver};
        }
        co_return ResolveResult{std::nullopt, failure->error};
    }
    if (const auto* addresses = std::get_if<DohReply::Addresses>(&parsed.outcome)) {
        co_return ResolveResult{pick(addresses->ips), QString()};
    }
    const QString target = std::get<DohReply::Cname>(parsed.outcome).target;
    qDebug().noquote() << QStringLiteral("CNAME: ") + name + QStringLiteral(" → ") + target
                              + QStringLiteral("，递归解析");
    // The alias is asked of the same server, with the chain so far, so that loops and depth are
    // judged over the whole path.
    co_return co_await resolveViaDoh(target, resolver, depth + 1, visited);
}

QCoro::Task<DomainResolver::ResolveResult> DomainResolver::resolveViaSystem(QString name) {
    QPointer<DomainResolver> self(this);
    // Local copies, because the function object must stay alive while its coroutine is suspended,
    // even if the resolver and its options are destroyed meanwhile.
    auto lookup = m_options.systemLookup;
    const auto timeout = m_options.systemTimeout;
    SystemLookupResult answer;
    // The lookup can come from the options and may throw; the exception becomes an error text, so
    // resolveFirst() can go on to its next attempt.
    try {
        answer = co_await lookup(name, timeout);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("系统 DNS 解析失败: ") + QString::fromUtf8(e.what());
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS exception: ") + QString::fromUtf8(e.what())};
    }
    if (!self) {
        co_return ResolveResult{std::nullopt, QStringLiteral("resolver gone")};
    }
    switch (answer.failure) {
    case SystemLookupResult::Failure::Socket:
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS SocketException: ") + answer.message};
    case SystemLookupResult::Failure::Timeout:
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS timeout for ") + name};
    case SystemLookupResult::Failure::Other:
        qDebug().noquote() << QStringLiteral("系统 DNS 解析失败: ") + answer.message;
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS exception: ") + answer.message};
    case SystemLookupResult::Failure::None:
        break;
    }
    if (answer.addresses.isEmpty()) {
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS returned empty for ") + name};
    }
    // Only IPv4 is kept, as on the DoH path, which asks for A records. A name with IPv6 addresses
    // alone therefore counts as failed, with an error text of its own.
    QStringList v4;
    for (const QString& a : answer.addresses) {
        if (isValidIPv4(a)) {
            v4 << a;
        }
    }
    if (v4.isEmpty()) {
        co_return ResolveResult{std::nullopt, QStringLiteral("system DNS no IPv4 for ") + name};
    }
    co_return ResolveResult{pick(v4), QString()};
}

#include "domain_resolver.moc"
