#pragma once
// Forwards the reports the host left for us (a second instance that met the
// single-instance gate) to error reporting, each at most once.

#include <QCoroTask>
#include <QString>

class PendingNativeReports final {
public:
    static inline const QString kFileName = QStringLiteral("sentry_pending.log");

    // The folder of the running executable.
    static QString defaultFolder();

    // Reads every line, deletes the file, then sends one warning event per good line.
    // Never fails; a missing, empty or malformed file only means nothing is sent.
    static QCoro::Task<void> flush(QString folder = defaultFolder());

    PendingNativeReports() = delete;
};
