/*
 * Checks a link's scheme, hands it to the installed launcher or else to Qt's desktop services, and
 * shows a toast when the link was refused or did not open. openUrl() ends in openUri(), so the
 * check applies to both.
 */
#include "common_utils/utils/url_util.h"

#include "common_utils/utils/toast_presenter.h"
#include "engine/services.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcUrl, "velunar.url")

namespace {
// QPointer empties itself when the launcher is destroyed, and openUri() then falls back to Qt.
QPointer<tressel::UrlLauncher>& launcher() {
    static QPointer<tressel::UrlLauncher> l;
    return l;
}
}  // namespace

void UrlUtil::setLauncher(tressel::UrlLauncher* l) {
    launcher() = l;
}

bool UrlUtil::isAllowed(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool UrlUtil::openUrl(const QString& url, LaunchMode mode) {
    Q_UNUSED(mode);
    return openUri(QUrl(url.trimmed(), QUrl::StrictMode));
}

bool UrlUtil::openUri(const QUrl& uri) {
    bool opened = false;
    if (!isAllowed(uri)) {
        // The scheme only: addresses may carry tokens.
        qCWarning(lcUrl) << "refused to open a link with scheme" << uri.scheme();
    } else if (auto* l = launcher().data()) {
        opened = l->openUrl(uri);
    } else {
        opened = QDesktopServices::openUrl(uri);
    }
    if (!opened) ToastPresenter::show(kOpenFailed);
    return opened;
}
