/*
 * Builds report events, holds them until the client starts, and passes them to a sink that posts
 * JSON over HTTP. Both capture methods fill an event and give it to dispatch(), which queues it
 * before start() and afterwards samples it, stamps it with the release settings and the breadcrumb
 * trail, and delivers it. start() picks a sink from the endpoint unless setSink() was called
 * earlier, then drains the queue through the same path. The state is not locked, so calls must
 * come from one thread.
 */
#include "app/app_utils/reporting/error_reporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <exception>

Q_LOGGING_CATEGORY(lcReporting, "velunar.reporting")

QString reportLevelName(ReportLevel level) {
    switch (level) {
    case ReportLevel::Debug:
        return QStringLiteral("debug");
    case ReportLevel::Info:
        return QStringLiteral("info");
    case ReportLevel::Warning:
        return QStringLiteral("warning");
    case ReportLevel::Error:
        return QStringLiteral("error");
    case ReportLevel::Fatal:
        return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("info");
}

QJsonObject ReportEvent::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("level"), reportLevelName(level));
    o.insert(QStringLiteral("platform"), QStringLiteral("native"));
    o.insert(QStringLiteral("release"), release);
    o.insert(QStringLiteral("dist"), dist);
    o.insert(QStringLiteral("environment"), environment);
    // An exception goes in as a one-element list with type and value, a message as a formatted
    // text; an event carries one of the two, never both.
    if (kind == Kind::Exception) {
        QJsonObject ex{{QStringLiteral("type"), exceptionType}, {QStringLiteral("value"), message}};
        o.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{ex}}});
    } else {
        o.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), message}});
    }
    QJsonObject t;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) t.insert(it.key(), it.value());
    o.insert(QStringLiteral("tags"), t);
    o.insert(QStringLiteral("extra"), extras);
    QJsonArray crumbs;
    for (const auto& b : breadcrumbs) {
        crumbs.append(QJsonObject{{QStringLiteral("timestamp"), b.timestamp.toUTC().toString(Qt::ISODateWithMs)},
                                  {QStringLiteral("message"), b.message},
                                  {QStringLiteral("category"), b.category},
                                  {QStringLiteral("level"), reportLevelName(b.level)},
                                  {QStringLiteral("data"), b.data}});
    }
    o.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), crumbs}});
    return o;
}

// ---- HTTP sink ----

std::optional<HttpReportSink::Endpoint> HttpReportSink::parseEndpoint(const QString& endpoint) {
    // The user part is the key and the last path segment the project; what precedes the segment is
    // kept. Path "/base/7/" loses its trailing slash, splits into "/base/" and "7", and becomes
    // "/base/api/7/store/". With "/7" the prefix is just "/". A missing key, host or project, or a
    // scheme other than http and https, gives nullopt.
    const QUrl url(endpoint.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return std::nullopt;
    QString project = url.path();
    while (project.endsWith(QLatin1Char('/'))) project.chop(1);
    const int slash = project.lastIndexOf(QLatin1Char('/'));
    const QString prefix = project.left(slash + 1);
    project = project.mid(slash + 1);
    if (project.isEmpty()) return std::nullopt;
    QUrl store;
    store.setScheme(url.scheme());
    store.setHost(url.host());
    // QUrl gives -1 when no port was written; the scheme's default then applies.
    if (url.port() != -1) store.setPort(url.port());
    store.setPath(prefix + QStringLiteral("api/") + project + QStringLiteral("/store/"));
    return Endpoint{url.userName(), store};
}

HttpReportSink::HttpReportSink(Endpoint endpoint)
    : m_endpoint(std::move(endpoint)), m_network(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
HttpReportSink::~HttpReportSink() = default;

void HttpReportSink::send(const ReportEvent& event) {
    // A flood of reports must not pile up requests without bound.
    constexpr int kMaxInFlight = 16;
    // The 17th report while 16 are unanswered is dropped, not queued.
    if (m_inFlight >= kMaxInFlight) return;
    QNetworkRequest request(m_endpoint.storeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Report-Key", m_endpoint.publicKey.toUtf8());
    request.setTransferTimeout(15000);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact));
    ++m_inFlight;
    int* inFlight = &m_inFlight;
    // finished also comes after errors and the 15-second timeout, so the slot is given back in
    // those cases too. deleteLater is needed because the reply is still emitting the signal.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, inFlight] {
        --*inFlight;
        reply->deleteLater();
    });
}

// ---- client ----

ErrorReporter& ErrorReporter::instance() {
    static ErrorReporter* reporter = new ErrorReporter;  // lives for the process
    return *reporter;
}

void ErrorReporter::start(ReporterSettings settings, const std::function<void()>& appRunner) {
    m_settings = std::move(settings);
    // A sink set before start(), even a null one, is kept and the endpoint is then not parsed.
    if (!m_sinkChosen) {
        if (auto endpoint = HttpReportSink::parseEndpoint(m_settings.endpoint)) {
            m_sink = std::make_shared<HttpReportSink>(*endpoint);
        } else if (!m_settings.endpoint.isEmpty()) {
            qCWarning(lcReporting) << "reporting endpoint is malformed; reports stay local";
        }
        m_sinkChosen = true;
    }
    // Must be set before the queue is drained, or dispatch() would put the events back into
    // m_pending.
    m_started = true;
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& e : pending) dispatch(std::move(e));
    if (appRunner) appRunner();
}

// A null sink is allowed: deliver() then drops events without a word.
void ErrorReporter::setSink(std::shared_ptr<ReportSink> sink) {
    m_sink = std::move(sink);
    m_sinkChosen = true;
}

void ErrorReporter::captureMessage(const QString& text, ReportLevel level, const QMap<QString, QString>& tags,
                                   const QJsonObject& extras) {
    ReportEvent e;
    e.kind = ReportEvent::Kind::Message;
    e.message = text;
    e.level = level;
    e.tags = tags;
    e.extras = extras;
    dispatch(std::move(e));
}

void ErrorReporter::captureException(const QString& type, const QString& value, const QMap<QString, QString>& tags,
                                     const QJsonObject& extras, ReportLevel level) {
    ReportEvent e;
    e.kind = ReportEvent::Kind::Exception;
    e.exceptionType = type;
    e.message = value;
    e.level = level;
    e.tags = tags;
    e.extras = extras;
    dispatch(std::move(e));
}

// Keeps the newest kMaxBreadcrumbs entries: adding the 101st removes the oldest.
void ErrorReporter::addBreadcrumb(Breadcrumb crumb) {
    if (!crumb.timestamp.isValid()) crumb.timestamp = QDateTime::currentDateTimeUtc();
    m_breadcrumbs.push_back(std::move(crumb));
    while (m_breadcrumbs.size() > static_cast<size_t>(kMaxBreadcrumbs)) m_breadcrumbs.pop_front();
}

void ErrorReporter::dispatch(ReportEvent event) {
    // Stamped before queueing, so an event captured before start() keeps the time of its capture.
    if (!event.timestamp.isValid()) event.timestamp = QDateTime::currentDateTimeUtc();
    if (!m_started) {
        // A full queue drops the new event, so the first 100 survive, unlike breadcrumbs, where
        // the newest do.
        if (m_pending.size() < static_cast<size_t>(kMaxPendingEvents)) m_pending.push_back(std::move(event));
        return;
    }
    const double rate = m_settings.sampleRate;
    // The draw lies in [0, 1). At a rate of 0.25 a draw of 0.10 is sent and 0.25 is dropped, so
    // about a quarter passes; at 1.0 or above nothing is drawn.
    if (rate <= 0.0 || (rate < 1.0 && QRandomGenerator::global()->generateDouble() >= rate)) return;
    event.release = m_settings.release;
    event.dist = m_settings.dist;
    event.environment = m_settings.environment;
    // Copied at delivery, so an event held in the queue carries the trail as it stands when
    // start() runs.
    event.breadcrumbs.assign(m_breadcrumbs.begin(), m_breadcrumbs.end());
    deliver(event);
}

void ErrorReporter::deliver(const ReportEvent& event) {
    if (!m_sink) return;
    // A std::exception from a sink ends here as a log line, so it does not reach the code that
    // reported the error.
    try {
        m_sink->send(event);
    } catch (const std::exception& e) {
        qCWarning(lcReporting) << "report not sent:" << e.what();
    }
}

void ErrorReporter::resetForTesting() {
    m_settings = ReporterSettings{};
    m_started = false;
    m_sink.reset();
    // Without this the next start() would skip the endpoint and run without a sink.
    m_sinkChosen = false;
    m_breadcrumbs.clear();
    m_pending.clear();
}
