#pragma once
// Opens links in the system browser through the platform's URL launcher. Failure shows the
// toast "无法打开链接".

#include <QString>
#include <QUrl>

namespace tressel {
class UrlLauncher;
}

enum class LaunchMode { platformDefault, inAppWebView, externalApplication };

class UrlUtil final {
public:
    UrlUtil() = delete;

    static inline const QString kOpenFailed = QStringLiteral("无法打开链接");

    // The desktop has no in-app browser, so every mode opens the system browser.
    static bool openUrl(const QString& url, LaunchMode mode = LaunchMode::inAppWebView);
    static bool openUri(const QUrl& uri);

    // Links from outside (backend texts, message bodies) may only name web and mail
    // addresses; anything else could start a local program.
    static bool isAllowed(const QUrl& url);

    // The host's launcher; without one Qt's desktop services are used.
    static void setLauncher(tressel::UrlLauncher* launcher);
};
