// The error-reporting client: settings, events with tags and extras, breadcrumbs, the
// queue before start, and background sending to the endpoint.
#include "app/app_utils/reporting/error_reporter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Takes the process-wide ErrorReporter through start, capture and delivery, with a
// MemoryReportSink in place of the network. Events captured before start() wait in a bounded
// queue; after it, a capture reaches this sink within the same call, so the tests read the events
// without turning the event loop. The reporter is a singleton and would carry state from test to
// test, so the fixture resets it before and after each one, and tests outside the fixture that use
// it do so themselves. The last test leaves the sink out and posts to a server on loopback.
class Reporter : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorReporter::instance().resetForTesting();
        m_sink = std::make_shared<MemoryReportSink>();
        ErrorReporter::instance().setSink(m_sink);
    }
    void TearDown() override { ErrorReporter::instance().resetForTesting(); }
    std::shared_ptr<MemoryReportSink> m_sink;
};

TEST(ReporterSettingsTest, Defaults) {
    const ReporterSettings s;
    // The release text is spelled out again in three tests below, so a new version has to be
    // changed there too.
    EXPECT_EQ(s.release, QStringLiteral("velunar@2.7.3"));
    EXPECT_EQ(s.dist, QStringLiteral("1"));
    EXPECT_EQ(s.environment, QStringLiteral("production"));
    // A rate of 1.0 lets every event through, which the tests that start with default settings
    // rely on when they count events.
    EXPECT_EQ(s.sampleRate, 1.0);
    EXPECT_EQ(s.tracesSampleRate, 0.1);
    EXPECT_EQ(s.profilesSampleRate, 0.0);
    EXPECT_TRUE(s.attachThreads);
    EXPECT_TRUE(s.reportSilentErrors);
    EXPECT_TRUE(s.windowMetricBreadcrumbs);
    EXPECT_TRUE(s.timeToFullDisplayTracing);
    EXPECT_FALSE(s.debug);
    EXPECT_FALSE(s.localViewer);
}

TEST_F(Reporter, EventsCarryLevelTagsExtrasAndTheRelease) {
    bool ran = false;
    // The callback runs before start() returns, so ran can be checked at once.
    ErrorReporter::instance().start(ReporterSettings{}, [&] { ran = true; });
    EXPECT_TRUE(ran);
    ErrorReporter::instance().captureMessage(QStringLiteral("E1001 failed"), ReportLevel::Error,
                                             {{QStringLiteral("error_code"), QStringLiteral("E1001")}},
                                             QJsonObject{{QStringLiteral("node"), QStringLiteral("jp-1")}});
    ErrorReporter::instance().captureException(QStringLiteral("ParseError"), QStringLiteral("bad reply"));
    // Stops on a wrong count, since the lines below index into events.
    ASSERT_EQ(m_sink->events.size(), 2u);
    const ReportEvent& m = m_sink->events[0];
    EXPECT_EQ(m.kind, ReportEvent::Kind::Message);
    EXPECT_EQ(m.level, ReportLevel::Error);
    EXPECT_EQ(m.tags.value(QStringLiteral("error_code")), QStringLiteral("E1001"));
    EXPECT_EQ(m.extras.value(QStringLiteral("node")).toString(), QStringLiteral("jp-1"));
    EXPECT_EQ(m.release, QStringLiteral("velunar@2.7.3"));
    EXPECT_EQ(m.environment, QStringLiteral("production"));
    // In JSON the text sits under message.formatted and the level is a lower-case word.
    const QJsonObject json = m.toJson();
    EXPECT_EQ(json.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(json.value(QStringLiteral("message")).toObject().value(QStringLiteral("formatted")).toString(),
              QStringLiteral("E1001 failed"));
    const ReportEvent& x = m_sink->events[1];
    EXPECT_EQ(x.kind, ReportEvent::Kind::Exception);
    EXPECT_EQ(x.exceptionType, QStringLiteral("ParseError"));
}

TEST_F(Reporter, EventsBeforeStartAreSentOnStart) {
    ErrorReporter::instance().captureMessage(QStringLiteral("early"), ReportLevel::Warning);
    EXPECT_TRUE(m_sink->events.empty());
    ErrorReporter::instance().start(ReporterSettings{});
    ASSERT_EQ(m_sink->events.size(), 1u);
    EXPECT_EQ(m_sink->events[0].message, QStringLiteral("early"));
    // Captured before any settings were given, the event still goes out with the release of those
    // passed to start().
    EXPECT_EQ(m_sink->events[0].release, QStringLiteral("velunar@2.7.3"));
}

TEST_F(Reporter, TheQueueBeforeStartIsBounded) {
    // Offers 50 events more than the queue holds. Only the count is checked afterwards, not which
    // events were dropped.
    for (int i = 0; i < ErrorReporter::kMaxPendingEvents + 50; ++i)
        ErrorReporter::instance().captureMessage(QString::number(i));
    ErrorReporter::instance().start(ReporterSettings{});
    EXPECT_EQ(m_sink->events.size(), size_t(ErrorReporter::kMaxPendingEvents));
}

TEST_F(Reporter, BreadcrumbsRideAlongAndTheOldestFallOff) {
    ErrorReporter::instance().start(ReporterSettings{});
    for (int i = 0; i < ErrorReporter::kMaxBreadcrumbs + 5; ++i)
        ErrorReporter::instance().addBreadcrumb(Breadcrumb{QString::number(i), QStringLiteral("vpn")});
    ErrorReporter::instance().captureMessage(QStringLiteral("x"));
    ASSERT_EQ(m_sink->events.size(), 1u);
    const auto& crumbs = m_sink->events[0].breadcrumbs;
    ASSERT_EQ(crumbs.size(), size_t(ErrorReporter::kMaxBreadcrumbs));
    // The crumbs are numbered from 0 and five too many are added, so 0 to 4 fall off and the list
    // begins with 5.
    EXPECT_EQ(crumbs.front().message, QStringLiteral("5"));
    // The test gives its crumbs no time; it is filled in for them.
    EXPECT_TRUE(crumbs.back().timestamp.isValid());
}

TEST_F(Reporter, ZeroSampleRateSendsNothing) {
    ReporterSettings s;
    s.sampleRate = 0.0;
    ErrorReporter::instance().start(s);
    ErrorReporter::instance().captureMessage(QStringLiteral("x"));
    EXPECT_TRUE(m_sink->events.empty());
}

// The part before the @ is the key and the last path segment goes between api and store. Whatever
// stands before that segment is kept, and a closing slash does not matter: /base/7/ becomes
// /base/api/7/store/.
TEST(ReporterEndpoint, Parsing) {
    const auto e = HttpReportSink::parseEndpoint(QStringLiteral("https://pubkey@reports.example.com/42"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->publicKey, QStringLiteral("pubkey"));
    EXPECT_EQ(e->storeUrl.toString(), QStringLiteral("https://reports.example.com/api/42/store/"));
    const auto p = HttpReportSink::parseEndpoint(QStringLiteral("http://k@127.0.0.1:9000/base/7/"));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->storeUrl.toString(), QStringLiteral("http://127.0.0.1:9000/base/api/7/store/"));
    // Among these are an address with no key, one with no path after the host, and one whose
    // scheme is neither http nor https.
    for (const char* bad : {"", "https://reports.example.com/42", "https://k@host", "ftp://k@host/1", "nonsense"})
        EXPECT_FALSE(HttpReportSink::parseEndpoint(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(ReporterWithoutEndpoint, StartsAndCapturesWithoutSending) {
    ErrorReporter::instance().resetForTesting();
    ErrorReporter::instance().start(ReporterSettings{});
    ErrorReporter::instance().captureMessage(QStringLiteral("nowhere to go"));
    EXPECT_TRUE(ErrorReporter::instance().isStarted());
    ErrorReporter::instance().resetForTesting();
}

// A one-shot HTTP server on loopback that keeps the first request it gets.
class OneRequestServer : public QObject {
public:
    OneRequestServer() {
        // Port 0 lets the system pick a free port, so an endpoint can be built only once the
        // server exists and port() is known.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                // TCP may deliver the request in pieces. Each piece is added to what came before,
                // and nothing is answered until both head and body are complete.
                request += s->readAll();
                const int end = int(request.indexOf("\r\n\r\n"));
                if (end < 0) return;
                // Header names may come in any case, so the search is done on a lower-case copy.
                const QByteArray head = request.left(end).toLower();
                const int at = int(head.indexOf("content-length:"));
                // The name with its colon is 15 characters long, and the value after it runs to
                // the next CR. A request without this header counts as having no body.
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                // The blank line takes 4 bytes from end on, and the body follows. With end at 200
                // and a length of 300, the answer waits for 504 bytes.
                if (request.size() - end - 4 < length) return;
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the reply has been written out.
                s->disconnectFromHost();
                complete = true;
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray request;
    bool complete = false;

private:
    QTcpServer m_server;
};

TEST(ReporterHttp, EventsArePostedInTheBackground) {
    OneRequestServer server;
    ErrorReporter::instance().resetForTesting();
    ReporterSettings s;
    // The closing /3 turns up in the request as /api/3/store/, and testkey as the value of the
    // x-report-key header.
    s.endpoint = QStringLiteral("http://testkey@127.0.0.1:%1/3").arg(server.port());
    ErrorReporter::instance().start(s);
    ErrorReporter::instance().captureMessage(QStringLiteral("posted"), ReportLevel::Warning,
                                             {{QStringLiteral("source"), QStringLiteral("native")}});
    // Capturing returned at once; the request goes out on the event loop.
    EXPECT_FALSE(server.complete);
    // Server and test share one thread, so the connection is accepted and read only while events
    // are processed here.
    QElapsedTimer t;
    t.start();
    while (!server.complete && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(server.complete);
    EXPECT_TRUE(server.request.startsWith("POST /api/3/store/ HTTP/1.1"));
    // The whole request is lower-cased because of the header name; the key has only small letters,
    // so it still matches.
    EXPECT_TRUE(server.request.toLower().contains("x-report-key: testkey"));
    const QByteArray body = server.request.mid(server.request.indexOf("\r\n\r\n") + 4);
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(json.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    EXPECT_EQ(json.value(QStringLiteral("tags")).toObject().value(QStringLiteral("source")).toString(),
              QStringLiteral("native"));
    EXPECT_EQ(json.value(QStringLiteral("release")).toString(), QStringLiteral("velunar@2.7.3"));
    ErrorReporter::instance().resetForTesting();
}

}  // namespace
