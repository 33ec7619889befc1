/*
 * Builds usage events as JSON and posts them over HTTP from one process-wide service, which the
 * static Analytics calls hand their events to. configure() has to supply the origin and both
 * identifiers first, since sendEvent() returns false without touching the network until they are
 * present. From there an event takes the user id, goes into a request made by collectUrl() and
 * body(), and waits for the reply, whose status alone decides the result. The network manager and
 * the stored instance id are created on first need and then reused.
 */
#include "app/app_utils/analytics/analytics_service.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/storage/sp_utils.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcAnalytics, "velunar.analytics")

AnalyticsService& AnalyticsService::instance() {
    static AnalyticsService* service = new AnalyticsService;  // lives for the process
    return *service;
}

void AnalyticsService::configure(AnalyticsSettings settings) {
    m_settings = std::move(settings);
    if (!m_settings.isComplete()) qCInfo(lcAnalytics) << "no measurement identifiers installed; events stay local";
}

void AnalyticsService::setUserIdProvider(std::function<QString()> provider) {
    m_userId = std::move(provider);
}

// Created on the first event rather than with the service, and parented to it. Later events share
// this one manager.
QNetworkAccessManager* AnalyticsService::network() {
    if (!m_network) m_network = new QNetworkAccessManager(this);
    return m_network;
}

// Returns the stored identifier if there is one, else composes it from the clock and two random
// 32-bit numbers, for example 1700000000000-17-42. The random parts keep two installations started
// in the same millisecond apart.
QString AnalyticsService::appInstanceId() {
    auto& sp = SPUtils::instance();
    QString id = sp.getString(kInstanceIdKey);
    if (!id.isEmpty()) return id;
    auto* random = QRandomGenerator::global();
    id = QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(random->generate())
         + QLatin1Char('-') + QString::number(random->generate());
    sp.putString(kInstanceIdKey, id);  // not waited for: the value is in memory at once
    return id;
}

QUrl AnalyticsService::collectUrl(const AnalyticsSettings& settings, const QString& userId) {
    // Values are encoded one by one before they are joined, so a "&" or "=" inside one cannot end
    // it early: the user id a&b goes out as a%26b. StrictMode below then takes the query as
    // already encoded.
    auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QUrl url(settings.origin);
    url.setPath(QStringLiteral("/mp/collect"));
    url.setQuery(QStringLiteral("firebase_app_id=") + enc(settings.appId) + QStringLiteral("&api_secret=")
                     + enc(settings.apiSecret) + QStringLiteral("&user_id=") + enc(userId),
                 QUrl::StrictMode);
    return url;
}

QByteArray AnalyticsService::body(const QString& instanceId, const QString& name,
                                  const std::optional<QVariantMap>& params) {
    QJsonObject event;
    event.insert(QStringLiteral("name"), name);
    // Without params the key stays in the object with JSON null, while an empty map gives {}. For
    // an event x the element reads {"name":"x","params":null} or {"name":"x","params":{}}.
    event.insert(QStringLiteral("params"), params ? QJsonValue(QJsonObject::fromVariantMap(*params)) : QJsonValue());
    QJsonObject root;
    root.insert(QStringLiteral("app_instance_id"), instanceId);
    root.insert(QStringLiteral("events"), QJsonArray{event});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {
QNetworkRequest collectRequest(const AnalyticsSettings& settings, const QString& userId) {
    QNetworkRequest request(AnalyticsService::collectUrl(settings, userId));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(AnalyticsService::kTimeoutMs);
    return request;
}
}  // namespace

// The arguments are taken by value because the coroutine frame has to own them across the wait;
// references to a caller's temporaries would dangle once the caller has moved on.
QCoro::Task<bool> AnalyticsService::sendEvent(QString name, std::optional<QVariantMap> params) {
    if (!m_settings.isComplete()) co_return false;
    QPointer<AnalyticsService> self(this);
    // An installed provider wins even when it returns an empty string; the stored user record is
    // read only if no provider is set.
    const QString userId = m_userId ? m_userId() : UserInfoStorage::userId();
    const QNetworkRequest request = collectRequest(m_settings, userId);
    // The deleter uses deleteLater() because the coroutine resumes from the reply's own finished
    // signal, and deleting the object at once would destroy it while it is still emitting.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network()->post(request, body(appInstanceId(), name, params)), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();
    if (!self) co_return false;
    // Zero when no HTTP status arrived, as after a refused connection or a timeout before the
    // headers. That is how the traces below tell a dropped event from a refused one.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The address carries the API secret: traces name the event and the outcome only.
    if (status == 204) {
        qCDebug(lcAnalytics) << "event" << name << "sent";
        co_return true;
    }
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        qCDebug(lcAnalytics) << "event" << name << "dropped:" << reply->error();
    } else {
        qCDebug(lcAnalytics) << "event" << name << "refused with status" << status;
    }
    co_return false;
}

void Analytics::logEvent(const QString& name) {
    // The returned task is discarded on purpose: a QCoro task starts running when called and
    // carries on after its handle is gone, so the post still goes out.
    AnalyticsService::instance().sendEvent(name);
}

void Analytics::logEvent(const QString& name, const QVariantMap& params) {
    AnalyticsService::instance().sendEvent(name, params);
}

namespace {
// Built outside the coroutine: GCC cannot take string literals' arrays into a coroutine frame.
QVariantMap signUpParams(const QString& method) {
    return QVariantMap{{QStringLiteral("method"), method}};
}
}  // namespace

QCoro::Task<bool> Analytics::logSignUp(QString method) {
    QString name = QString::fromLatin1("sign_up");
    co_return co_await AnalyticsService::instance().sendEvent(std::move(name), signUpParams(method));
}
