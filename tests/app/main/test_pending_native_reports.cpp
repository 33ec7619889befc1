// Forwarding the host's pending conflict reports: one warning event per good line, the
// file gone afterwards, bad lines dropped.
#include "app/app_utils/reporting/error_reporter.h"
#include "app/main/pending_native_reports.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Writes a pending file into a temporary folder, runs PendingNativeReports::flush on that folder
// and reads the events that reach a MemoryReportSink. SetUp starts the reporter, because events
// captured before that would wait in its queue and leave the sink empty. Each line is taken as a
// JSON object of its own: its keys return as extras with native_ in front, and code and message
// also make the tag and the text. The flush is a coroutine, so the fixture waits for its end
// before anything is checked.
class PendingReports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ErrorReporter::instance().resetForTesting();
        m_sink = std::make_shared<MemoryReportSink>();
        ErrorReporter::instance().setSink(m_sink);
        ErrorReporter::instance().start(ReporterSettings{});
    }
    void TearDown() override { ErrorReporter::instance().resetForTesting(); }

    QString path() const { return QDir(m_dir.path()).filePath(QStringLiteral("sentry_pending.log")); }
    // Replaces earlier content, and the file is closed on return, so a flush that follows reads
    // all of it. A failed open ends only this helper, not the calling test, though the failure is
    // recorded.
    void write(const QByteArray& content) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void flush() { QCoro::waitFor(PendingNativeReports::flush(m_dir.path())); }

    QTemporaryDir m_dir;
    std::shared_ptr<MemoryReportSink> m_sink;
};

TEST_F(PendingReports, HostConflictLineBecomesOneWarningAndTheFileIsGone) {
    // The line ends in CR LF, so a reader that splits at LF is left with a CR that must not spoil
    // the line.
    write(R"({"code":"E_SINGLE_INSTANCE","message":"single-instance conflict","gate":"mutex"})"
          "\r\n");
    flush();
    ASSERT_EQ(m_sink->events.size(), 1u);
    const ReportEvent& e = m_sink->events.front();
    EXPECT_EQ(e.message, QStringLiteral("native: single-instance conflict"));
    EXPECT_EQ(e.level, ReportLevel::Warning);
    EXPECT_EQ(e.tags.value(QStringLiteral("native_code")), QStringLiteral("E_SINGLE_INSTANCE"));
    EXPECT_EQ(e.tags.value(QStringLiteral("source")), QStringLiteral("native"));
    EXPECT_TRUE(e.tags.contains(QStringLiteral("platform")));
    // Three keys in the line give exactly three extras; source and platform are tags only.
    EXPECT_EQ(e.extras.size(), 3);
    EXPECT_EQ(e.extras.value(QStringLiteral("native_code")).toString(), QStringLiteral("E_SINGLE_INSTANCE"));
    EXPECT_EQ(e.extras.value(QStringLiteral("native_message")).toString(), QStringLiteral("single-instance conflict"));
    EXPECT_EQ(e.extras.value(QStringLiteral("native_gate")).toString(), QStringLiteral("mutex"));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PendingReports, MissingKeysTakeTheirDefaults) {
    // Three gaps: no code, no message, and both null. A null counts as missing for the tag and the
    // text.
    write("{\"message\":\"m\"}\n{\"code\":\"E1\"}\n{\"code\":null,\"message\":null}\n");
    flush();
    ASSERT_EQ(m_sink->events.size(), 3u);
    EXPECT_EQ(m_sink->events[0].tags.value(QStringLiteral("native_code")), QStringLiteral("E9999"));
    EXPECT_EQ(m_sink->events[0].message, QStringLiteral("native: m"));
    EXPECT_EQ(m_sink->events[1].message, QStringLiteral("native: native pending report"));
    EXPECT_EQ(m_sink->events[2].tags.value(QStringLiteral("native_code")), QStringLiteral("E9999"));
    EXPECT_EQ(m_sink->events[2].message, QStringLiteral("native: native pending report"));
    // The default E9999 goes into the tag only; the extra keeps the line's own null, as empty
    // text.
    EXPECT_EQ(m_sink->events[2].extras.value(QStringLiteral("native_code")).toString(), QString());
}

TEST_F(PendingReports, ValuesOfOtherKindsAreSentAsText) {
    write(R"({"code":7,"message":"x","pid":1234,"ok":true,"ratio":0.5,"nested":{"a":1}})");
    flush();
    ASSERT_EQ(m_sink->events.size(), 1u);
    const ReportEvent& e = m_sink->events.front();
    EXPECT_EQ(e.tags.value(QStringLiteral("native_code")), QStringLiteral("7"));
    // QJsonValue::toString() gives empty text for a number or a bool, so these checks also prove
    // that the extras are stored as strings.
    EXPECT_EQ(e.extras.value(QStringLiteral("native_pid")).toString(), QStringLiteral("1234"));
    EXPECT_EQ(e.extras.value(QStringLiteral("native_ok")).toString(), QStringLiteral("true"));
    EXPECT_EQ(e.extras.value(QStringLiteral("native_ratio")).toString(), QStringLiteral("0.5"));
    EXPECT_EQ(e.extras.value(QStringLiteral("native_nested")).toString(), QStringLiteral("{\"a\":1}"));
}

TEST_F(PendingReports, BadLinesAreSkippedAndTheRestStillGoOut) {
    // Seven lines, one of them good. The array and the quoted text are valid JSON but not objects,
    // so they are dropped as well, and the good line has bad ones on both sides.
    write("not json\n\n   \n[1,2]\n{\"code\":\"E2\",\"message\":\"second\"}\n{\"broken\":\n\"just text\"\n");
    flush();
    ASSERT_EQ(m_sink->events.size(), 1u);
    EXPECT_EQ(m_sink->events.front().message, QStringLiteral("native: second"));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PendingReports, MissingOrEmptyFileSendsNothing) {
    flush();
    EXPECT_TRUE(m_sink->events.empty());
    write("");
    flush();
    EXPECT_TRUE(m_sink->events.empty());
    // An empty file is removed too, although it held nothing to send.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PendingReports, EachReportIsForwardedOnce) {
    write("{\"code\":\"E1\",\"message\":\"once\"}\n");
    flush();
    // The first flush removed the file, so this one finds nothing and the count stays at 1.
    flush();
    EXPECT_EQ(m_sink->events.size(), 1u);
}

}  // namespace
