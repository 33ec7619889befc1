/*
 * Brings the main window to its starting state and registers the app as the handler of its link
 * scheme. On Windows the registration goes to the user's registry; elsewhere it is a desktop entry
 * plus a default-handler line in mimeapps.list. The text of both files is built by functions that
 * touch no disk, and registerScheme() compares it with what is there before writing. Failures are
 * reported through its bool result, which ensureInitialized() drops, so start-up goes on either
 * way.
 */
#include "app/main/window_config.h"

#include "engine/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroTimer>

Q_LOGGING_CATEGORY(lcWindowConfig, "velunar.window")

UrlSchemeTarget UrlSchemeTarget::defaults() {
    UrlSchemeTarget t;
    t.executablePath = QCoreApplication::applicationFilePath();
    t.applicationsDir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no config folder the path stays empty, which registerScheme() takes as a reason to skip
    // the default-handler part.
    if (!config.isEmpty()) t.mimeAppsFile = QDir(config).filePath(QStringLiteral("mimeapps.list"));
    return t;
}

QCoro::Task<void> WindowConfig::ensureInitialized(tressel::WindowManager* windowManager, UrlSchemeTarget target) {
    // The window manager needs no set-up of its own here; the preparation runs on while
    // the scheme is registered.
    if (windowManager) prepareWindow(windowManager);
    co_await registerScheme(std::move(target));
}

QCoro::Task<void> WindowConfig::prepareWindow(tressel::WindowManager* windowManager) {
    QPointer<tressel::WindowManager> wm(windowManager);
    // Ready to show once the event loop has had a turn.
    QTimer ready;
    ready.setSingleShot(true);
    ready.start(0);
    // Suspends here, so the caller goes on to registerScheme() while the rest waits for the event
    // loop. The window manager may be gone by then, hence the check that follows.
    co_await ready;
    if (!wm) co_return;
    wm->setTitleBarVisible(true);
    // Full screen, maximised and minimised states are left before the size is set, so that it
    // applies to a normal window.
    wm->setFullScreen(false);
    wm->unmaximize();
    if (wm->isMinimized()) wm->restore();
    wm->setSize(kSize);
    // Centred after the resize, because the position depends on the size.
    wm->center();
    wm->setMinimumSize(kMinimumSize);
    wm->setBackgroundTransparent();
    wm->setSkipTaskbar(false);
    // Shown after size and position are set, so a window that was hidden appears in its final
    // place; focus needs it visible.
    wm->show();
    wm->focus();
}

QString WindowConfig::desktopExec(const QString& executablePath) {
    // Inside double quotes a desktop entry escapes ", `, $ and \ with a backslash, and
    // every % is doubled; the entry file format then escapes each backslash once more.
    QString quoted;
    // First pass, for the quoting rules: a$b becomes a\$b, and 50% becomes 50%%.
    for (QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    // Second pass, for the file format: a\$b becomes a\\$b, and a single backslash in the path
    // ends up as four. It has to come before the line-break replacements, whose own backslashes
    // must stay single.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    quoted.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    // The field code stays outside the quotes, where the launcher replaces it with the link:
    // /opt/velunar gives "/opt/velunar" %u.
    return QLatin1Char('"') + quoted + QStringLiteral("\" %u");
}

QByteArray WindowConfig::desktopEntry(const QString& executablePath) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Velunar\n");
    text += QStringLiteral("Exec=") + desktopExec(executablePath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    // Keeps the entry out of application menus while it still serves as a link handler.
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("MimeType=x-scheme-handler/") + kScheme + QStringLiteral(";\n");
    return text.toUtf8();
}

// Works on the text alone and keeps all other lines as they are. Empty input gives just the
// section header and the entry.
QByteArray WindowConfig::withDefaultHandler(const QByteArray& mimeApps, const QString& desktopFile) {
    const QByteArray key = "x-scheme-handler/" + kScheme.toUtf8();
    const QByteArray entry = key + '=' + desktopFile.toUtf8() + ';';
    const QByteArray section = "[Default Applications]";
    QList<QByteArray> lines = mimeApps.split('\n');
    // A final newline leaves an empty last piece. It is dropped because the return adds one
    // newline, so a file that already has the entry comes back byte for byte and is not rewritten.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    int sectionAt = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == section) {
            sectionAt = i;
            break;
        }
    if (sectionAt < 0) {
        // A blank line separates the new section from existing content; an empty file gets none.
        if (!lines.isEmpty()) lines << QByteArray();
        lines << section << entry;
    } else {
        int end = sectionAt + 1;
        bool replaced = false;
        // Stops at the next section header or the end of the file, so the same key in another
        // section is not touched. Afterwards end marks where this section stops.
        for (; end < lines.size() && !lines[end].trimmed().startsWith('['); ++end) {
            const QByteArray line = lines[end].trimmed();
            // The "=" is part of the match, so a longer scheme name that merely starts with ours
            // is not taken for it.
            if (line.startsWith(key + '=') || line.startsWith(key + " =")) {
                lines[end] = entry;
                replaced = true;
            }
        }
        // With the header at index 0, an entry at 1, a blank line at 2 and the next header at 3,
        // the new entry goes in at 2 and the blank line still separates the sections.
        if (!replaced) {
            // After the section's last non-blank line.
            int at = end;
            while (at > sectionAt + 1 && lines[at - 1].trimmed().isEmpty()) --at;
            lines.insert(at, entry);
        }
    }
    return lines.join('\n') + '\n';
}

namespace {
// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves the old content whole.
bool writeAtomically(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(data) != data.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool hasContent(const QString& path, const QByteArray& data) {
    QFile in(path);
    // Sizes are compared first, so a file of another length is never read; a missing file fails to
    // open and counts as different.
    return in.size() == data.size() && in.open(QIODevice::ReadOnly) && in.readAll() == data;
}
}  // namespace

QCoro::Task<bool> WindowConfig::registerScheme(UrlSchemeTarget target) {
    if (target.executablePath.isEmpty()) co_return false;
#ifdef Q_OS_WIN
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + kScheme, QSettings::NativeFormat);
    classes.setValue(QStringLiteral("URL Protocol"), QString());
    // The "." stands for the key's default value. The quotes keep a path with spaces, and the link
    // put in for %1, as one argument each.
    classes.setValue(QStringLiteral("shell/open/command/."),
                     QLatin1Char('"') + QDir::toNativeSeparators(target.executablePath) + QStringLiteral("\" \"%1\""));
    // Written out now, so that status() below covers the write itself.
    classes.sync();
    co_return classes.status() == QSettings::NoError;
#else
    if (target.applicationsDir.isEmpty()) co_return false;
    const QString desktopPath = QDir(target.applicationsDir).filePath(kDesktopFileName);
    // Rewritten only when it differs: an atomic write syncs the disk, and start-up waits here.
    if (!hasContent(desktopPath, desktopEntry(target.executablePath))
        && !writeAtomically(desktopPath, desktopEntry(target.executablePath))) {
        qCWarning(lcWindowConfig) << "could not write the link handler entry" << desktopPath;
        co_return false;
    }
    // Without a mimeapps.list path the desktop entry alone counts as success.
    if (target.mimeAppsFile.isEmpty()) co_return true;
    QByteArray current;
    {
        QFile in(target.mimeAppsFile);
        if (in.exists() && !in.open(QIODevice::ReadOnly)) {
            // Never replace a file we could not read: its other associations would be lost.
            qCWarning(lcWindowConfig) << "could not read" << target.mimeAppsFile;
            co_return false;
        }
        // A file that does not exist was never opened, so current stays empty and a new list is
        // built from nothing.
        if (in.isOpen()) current = in.readAll();
    }
    const QByteArray updated = withDefaultHandler(current, kDesktopFileName);
    // Once registered, later starts end here without a write.
    if (updated == current) co_return true;
    if (!writeAtomically(target.mimeAppsFile, updated)) {
        qCWarning(lcWindowConfig) << "could not write" << target.mimeAppsFile;
        co_return false;
    }
    co_return true;
#endif
}
