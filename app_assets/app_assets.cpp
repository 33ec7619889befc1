#include "app_assets/app_assets.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

namespace {
QString& rootDir() {
    static QString dir;
    return dir;
}

std::function<void(const QString&, bool)>& loadObserver() {
    static std::function<void(const QString&, bool)> observer;
    return observer;
}

QPixmap emptyBox(qreal dpr) {
    QPixmap p(QSize(16, 16) * dpr);
    p.setDevicePixelRatio(dpr);
    p.fill(Qt::transparent);
    return p;
}
}  // namespace

void AppAssets::setRoot(const QString& dir) {
    rootDir() = dir;
}

QString AppAssets::root() {
    return rootDir();
}

QString AppAssets::path(const QString& key) {
    if (key.isEmpty() || rootDir().isEmpty()) return {};
    // Keys are relative; nothing may climb out of the asset folder.
    const QString clean = QDir::cleanPath(key);
    if (QDir::isAbsolutePath(clean) || clean.startsWith(QLatin1String(".."))) return {};
    const QString file = QDir(rootDir()).filePath(clean);
    const bool found = QFileInfo(file).isFile();
    if (loadObserver()) loadObserver()(key, found);
    return found ? file : QString();
}

void AppAssets::setLoadObserver(std::function<void(const QString& key, bool found)> observer) {
    loadObserver() = std::move(observer);
}

QPixmap AppAssets::pixmap(const QString& key, QSize logicalSize, qreal devicePixelRatio) {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QString file = path(key);
    if (file.isEmpty()) return emptyBox(dpr);
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid()) return emptyBox(dpr);
        const QSize size = logicalSize.isValid() ? logicalSize : renderer.defaultSize();
        QPixmap p(size * dpr);
        p.setDevicePixelRatio(dpr);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return p;
    }
    QPixmap p(file);
    if (p.isNull()) return emptyBox(dpr);
    if (logicalSize.isValid()) p = p.scaled(logicalSize * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.setDevicePixelRatio(dpr);
    return p;
}

QIcon AppAssets::icon(const QString& key) {
    const QString file = path(key);
    if (file.isEmpty()) return QIcon(emptyBox(1.0));
    return QIcon(file);
}
