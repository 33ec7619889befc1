#pragma once
// The diagnostics bundle for the support chat: one tar file with the host log, the app's
// recent trace, the versions and the settings that matter. Every token, password, uuid,
// e-mail address and phone number is taken out before anything is written: the values the
// app knows (the session token, the login identifier, the account's e-mail and phone) by
// value wherever they appear, and any text shaped like one by pattern.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

struct DiagnosticsSources {
    // The host's log file ("vpn_log.txt" beside the program); missing is fine.
    QString hostLogPath;
    QStringList trace;
    // name → value, as the bundle shows them.
    std::vector<std::pair<QString, QString>> versions;
    std::vector<std::pair<QString, QString>> settings;
    // Values that must never appear, whatever their shape.
    QStringList secrets;

    // What the running app has: its folder's host log, TraceBuffer, the package and Qt
    // versions, the stored settings, and the stored token and account identifiers.
    static DiagnosticsSources current();
};

class DiagnosticsBundle {
public:
    static inline const QString kMask = QStringLiteral("[removed]");

    // The text with every secret of the list and every token-, password-, uuid-, e-mail- or
    // phone-shaped value replaced by kMask.
    static QString redact(QString text, const QStringList& secrets);
    // The tar archive's bytes: host_log.txt, app_trace.txt, versions.txt, settings.txt.
    static QByteArray build(const DiagnosticsSources& sources);
    // Builds and writes on a worker thread; completes on the calling (UI) thread with an empty
    // text, or the reason it failed.
    static QCoro::Task<QString> save(DiagnosticsSources sources, QString path);
};
