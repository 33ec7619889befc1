/*
 * Reads a file of JSON lines, deletes it and passes each usable line to ErrorReporter as a
 * warning. Lines are parsed on their own, so one that fails does not stop those after it. Failures
 * stay inside flush(), whose caller does not learn how many reports went out.
 */
#include "app/main/pending_native_reports.h"

#include "app/app_utils/reporting/error_reporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>

#include <nlohmann/json.hpp>

#include <exception>

Q_LOGGING_CATEGORY(lcPending, "velunar.pending")

namespace {
QString valueText(const nlohmann::json& v) {
    // Strings come out without their quotes and other values as JSON text: null gives "", 42 gives
    // "42", true gives "true".
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}
// The reports' platform tag: "windows" on Windows, the kernel's name elsewhere.
QString platformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType();
#endif
}
}  // namespace

QString PendingNativeReports::defaultFolder() {
    return QCoreApplication::applicationDirPath();
}

// Nothing in here suspends, so the whole flush runs within the call, on the caller's thread.
QCoro::Task<void> PendingNativeReports::flush(QString folder) {
    try {
        const QString path = QDir(folder).filePath(kFileName);
        QFile file(path);
        if (!file.exists()) co_return;
        // A file that cannot be opened is left in place, so a later run can still forward it.
        if (!file.open(QIODevice::ReadOnly)) co_return;
        const QByteArray content = file.readAll();
        // Closed before the removal, since Windows does not delete a file that is held open this
        // way.
        file.close();
        // Gone before anything is sent, so a crash mid-way cannot send a report twice.
        QFile::remove(path);

        for (const QByteArray& raw : content.split('\n')) {
            // Trimming takes off the "\r" of Windows line ends; the empty piece after the last
            // newline is skipped below.
            const QByteArray line = raw.trimmed();
            if (line.isEmpty()) continue;
            try {
                const auto obj = nlohmann::json::parse(line.constData(), line.constData() + line.size());
                // Valid JSON that is not an object, such as 7 or [1], has no fields to report.
                if (!obj.is_object()) continue;
                // A missing or null field falls back to a fixed text, so the event has a code and
                // a message in either case.
                const auto code = obj.find("code");
                const auto message = obj.find("message");
                const QString codeText =
                    code == obj.end() || code->is_null() ? QStringLiteral("E9999") : valueText(*code);
                const QString messageText = message == obj.end() || message->is_null()
                                                ? QStringLiteral("native pending report")
                                                : valueText(*message);
                QJsonObject extras;
                // Every field is copied as text under a prefixed name: {"code":12,"pid":7} gives
                // native_code "12" and native_pid "7".
                for (auto it = obj.begin(); it != obj.end(); ++it)
                    extras.insert(QStringLiteral("native_") + QString::fromStdString(it.key()), valueText(it.value()));
                ErrorReporter::instance().captureMessage(QStringLiteral("native: ") + messageText, ReportLevel::Warning,
                                                         {{QStringLiteral("source"), QStringLiteral("native")},
                                                          {QStringLiteral("platform"), platformName()},
                                                          {QStringLiteral("native_code"), codeText}},
                                                         extras);
            } catch (const std::exception&) {
                // A bad line is dropped; the rest still go out.
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcPending) << "pending reports not forwarded:" << e.what();
    }
}
