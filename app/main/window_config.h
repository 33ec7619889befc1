#pragma once
// Window preparation before the first show, and the URL-scheme registration that runs at
// every start so that a moved executable repairs it.

#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tressel {
class WindowManager;
}

// Where the scheme registration writes. The defaults are the user's folders; tests point
// them at temp folders.
struct UrlSchemeTarget {
    QString executablePath;   // the program the links are handed to
    QString applicationsDir;  // Linux: the folder of the .desktop file
    QString mimeAppsFile;     // Linux: the user's mimeapps.list
    static UrlSchemeTarget defaults();
};

class WindowConfig final {
public:
    static constexpr QSize kSize{800, 600};
    static constexpr QSize kMinimumSize{600, 600};
    static inline const QString kScheme = QStringLiteral("velunar");
    static inline const QString kDesktopFileName = QStringLiteral("velunar-url-handler.desktop");

    // Initialises the window manager, starts the window preparation without waiting for
    // it (options, show, focus), and meanwhile registers the URL scheme.
    static QCoro::Task<void> ensureInitialized(tressel::WindowManager* windowManager,
                                               UrlSchemeTarget target = UrlSchemeTarget::defaults());
    // Applies the window options in their order, then shows and focuses the window.
    static QCoro::Task<void> prepareWindow(tressel::WindowManager* windowManager);
    // Writes the scheme registration; false (with nothing half-written) when it failed.
    static QCoro::Task<bool> registerScheme(UrlSchemeTarget target = UrlSchemeTarget::defaults());

    // The Exec line of the handler entry, quoted as desktop entries require.
    static QString desktopExec(const QString& executablePath);
    static QByteArray desktopEntry(const QString& executablePath);
    // mimeapps.list with this scheme's default set to our entry; other lines kept.
    static QByteArray withDefaultHandler(const QByteArray& mimeApps, const QString& desktopFile);

    WindowConfig() = delete;
};
