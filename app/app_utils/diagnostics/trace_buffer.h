#pragma once
// The app's recent trace lines, kept in memory for the diagnostics bundle. Installed once at
// start-up in front of whatever message handler was there (which still gets every line).

#include <QString>
#include <QStringList>

class TraceBuffer {
public:
    static constexpr int kCapacity = 2000;
    // Idempotent.
    static void install();
    // Oldest first.
    static QStringList recent();
    // Tests: adds a line as the handler would (also without install()).
    static void append(const QString& line);
};
