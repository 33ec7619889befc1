#pragma once
// Our error-reporting client: message events, exceptions and breadcrumbs, sent in the
// background to the endpoint of the build. Nothing is sent when the build names no
// endpoint; reporting never blocks the UI and never throws into its callers.

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

enum class ReportLevel { Debug, Info, Warning, Error, Fatal };
QString reportLevelName(ReportLevel level);

struct Breadcrumb {
    QString message;
    QString category;
    ReportLevel level = ReportLevel::Info;
    QJsonObject data;
    QDateTime timestamp;  // set on capture when left empty
};

struct ReportEvent {
    enum class Kind { Message, Exception };
    Kind kind = Kind::Message;
    QString message;        // message text, or the exception's value
    QString exceptionType;  // exceptions only
    ReportLevel level = ReportLevel::Info;
    QMap<QString, QString> tags;
    QJsonObject extras;
    std::vector<Breadcrumb> breadcrumbs;
    QString release;
    QString dist;
    QString environment;
    QDateTime timestamp;

    QJsonObject toJson() const;
};

// The client's settings, applied when it starts.
struct ReporterSettings {
    // "https://<public key>@<server>/<project number>"; empty sends nothing.
    QString endpoint;
    QString release = QStringLiteral("velunar@2.7.3");
    QString dist = QStringLiteral("1");
    QString environment = QStringLiteral("production");
    double sampleRate = 1.0;
    double tracesSampleRate = 0.1;
    double profilesSampleRate = 0.0;
    bool attachThreads = true;
    bool reportSilentErrors = true;
    bool windowMetricBreadcrumbs = true;
    bool timeToFullDisplayTracing = true;
    bool debug = false;
    bool localViewer = false;
    // Root of the view tree for the feedback form (the root navigator's key).
    QPointer<QObject> navigatorKey;
};

// Where finished events go.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void send(const ReportEvent& event) = 0;
};

// Keeps what would be sent (tests read it).
class MemoryReportSink final : public ReportSink {
public:
    void send(const ReportEvent& event) override { events.push_back(event); }
    std::vector<ReportEvent> events;
};

// Posts each event as JSON to the endpoint; requests run on the event loop and their
// failures are dropped.
class HttpReportSink final : public ReportSink {
public:
    struct Endpoint {
        QString publicKey;
        QUrl storeUrl;
    };
    static std::optional<Endpoint> parseEndpoint(const QString& endpoint);

    explicit HttpReportSink(Endpoint endpoint);
    ~HttpReportSink() override;
    void send(const ReportEvent& event) override;

private:
    Endpoint m_endpoint;
    std::unique_ptr<QNetworkAccessManager> m_network;
    int m_inFlight = 0;
};

class ErrorReporter final : public QObject {
    Q_OBJECT
public:
    static ErrorReporter& instance();

    // Starts the client with the settings and then calls appRunner (which mounts the
    // root view). Events captured before this are kept (up to a limit) and sent now.
    void start(ReporterSettings settings, const std::function<void()>& appRunner = {});
    bool isStarted() const { return m_started; }
    const ReporterSettings& settings() const { return m_settings; }

    // Replaces where events go; the default is the endpoint's HTTP sink (or nothing).
    void setSink(std::shared_ptr<ReportSink> sink);

    void captureMessage(const QString& text, ReportLevel level = ReportLevel::Info,
                        const QMap<QString, QString>& tags = {}, const QJsonObject& extras = {});
    void captureException(const QString& type, const QString& value, const QMap<QString, QString>& tags = {},
                          const QJsonObject& extras = {}, ReportLevel level = ReportLevel::Error);
    void addBreadcrumb(Breadcrumb crumb);

    // Back to a fresh, unstarted client (tests).
    void resetForTesting();

    static constexpr int kMaxBreadcrumbs = 100;
    static constexpr int kMaxPendingEvents = 100;

private:
    ErrorReporter() = default;
    void dispatch(ReportEvent event);
    void deliver(const ReportEvent& event);

    ReporterSettings m_settings;
    bool m_started = false;
    std::shared_ptr<ReportSink> m_sink;
    bool m_sinkChosen = false;
    std::deque<Breadcrumb> m_breadcrumbs;
    std::deque<ReportEvent> m_pending;
};
