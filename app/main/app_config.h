#pragma once
// App-wide configuration done once at start-up: overlays, the request pipeline's
// interceptors, the pull-to-refresh texts and the deep-link listener.

#include <QPointer>
#include <QString>

namespace tressel {
class DeepLinks;
}
class QWidget;
class DeepLinkHandler;

// Texts of the pull-to-refresh header, by localization key, in the current language.
struct RefreshHeaderTexts {
    QString pulling;      // "pull_to_refresh"
    QString armed;        // "release_ready"
    QString refreshing;   // "refreshing"
    QString done;         // "succeeded"
    QString noMore;       // "noMore"
    QString failed;       // "failed"
    QString lastUpdated;  // "last_updated", with %T for the time
    bool showLastUpdated = true;
};

struct OverlayDefaults {
    int toastDisplayMs = 1000;
    int toastAnimationMs = 200;
    int toastMaskAlpha = 0;  // fully transparent mask
    int loadingAnimationMs = 200;
    bool loadingCentred = true;
    // No animation when a route change closes the box or another loading call continues it.
    bool loadingAnimateOnRouteClose = false;
};

class AppConfig final {
public:
    // Synchronous. `window` hosts the overlays; `deepLinks` may be null.
    static void ensureInitialized(QWidget* window, tressel::DeepLinks* deepLinks);

    static RefreshHeaderTexts refreshHeader();
    static const OverlayDefaults& overlayDefaults();
    static DeepLinkHandler* deepLinkHandler();

    AppConfig() = delete;
};
