/*
 * Turns start at login on and off by writing or removing one desktop entry in the autostart
 * folder. That file is the only state: isEnabled() looks for it and setEnabled() creates or
 * deletes it, both through entryPath(). entryText() builds the content, quoting each part of the
 * command line separately.
 */
#include "app/app_utils/platform/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

LoginItem::LoginItem(Options options) : m_options(std::move(options)) {}

QString LoginItem::entryPath() const {
    QString dir = m_options.autostartDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    }
    return QDir(dir).filePath(kEntryName);
}

// Only the presence of a regular file counts; its content is not read.
bool LoginItem::isEnabled() const {
    return QFileInfo(entryPath()).isFile();
}

// Plain arguments pass unchanged and an empty one becomes "". The order matters: a$b first gets
// one backslash before the $, then the replace doubles it; a single backslash ends up as four.
QString LoginItem::quoteExecArgument(const QString& argument) {
    // Inside double quotes ", `, $ and \ take a backslash; the value as a whole then escapes
    // every backslash once more (the desktop-entry string rules).
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) needsQuotes = needsQuotes || reserved.contains(c) || c == QLatin1Char('=');
    if (!needsQuotes) return argument;
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString LoginItem::entryText() const {
    const QString program =
        m_options.program.isEmpty() ? QCoreApplication::applicationFilePath() : m_options.program;
    QStringList exec{quoteExecArgument(program)};
    for (const QString& a : m_options.arguments) exec << quoteExecArgument(a);
    // A field code is the only other use of %.
    QString line = exec.join(QLatin1Char(' '));
    // Done on the joined line, so a path such as /opt/50% is written as /opt/50%%.
    line.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velunar\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(line);
}

bool LoginItem::setEnabled(bool on, QString* error) {
    const QString path = entryPath();
    if (!on) {
        // Switching off what is already off counts as success.
        if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
        if (error) *error = QStringLiteral("cannot remove ") + path;
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    // QSaveFile replaces the entry only at commit(), so a failed write leaves an earlier one
    // intact. Enabling again rewrites the entry with the current program path and arguments.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(entryText().toUtf8()) < 0 || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}
