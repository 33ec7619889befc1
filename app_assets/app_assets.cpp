#include "app_assets/app_assets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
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
    const QImage image = readImage(file, logicalSize.isValid() ? logicalSize * dpr : QSize());
    if (image.isNull()) return emptyBox(dpr);
    QPixmap p = QPixmap::fromImage(image);
    p.setDevicePixelRatio(dpr);
    return p;
}

QImage AppAssets::readImage(const QString& file, QSize fitInto) {
    // Left to guess, the reader loads every image plugin to ask each whether it knows the
    // file; our assets say what they are by their suffix. A file whose suffix lies is still
    // read, by guessing.
    const QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    QImageReader named(file, suffix);
    named.setAutoDetectImageFormat(false);
    QImageReader guessed(file);
    QImageReader& reader = !suffix.isEmpty() && named.canRead() ? named : guessed;
    const QSize full = fitInto.isValid() ? reader.size() : QSize();
    const QSize target = full.isValid() ? full.scaled(fitInto, Qt::KeepAspectRatio) : QSize();
    // JPEG scales while it decodes, far cheaper than decoding whole. The PNG reader would
    // scale row by row, five times the work of scaling the decoded picture.
    const bool scalesWhileDecoding = reader.format() == "jpeg" || reader.format() == "jpg";
    if (target.isValid() && scalesWhileDecoding) reader.setScaledSize(target);
    QImage image = reader.read();
    if (target.isValid() && !image.isNull() && image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QIcon AppAssets::icon(const QString& key) {
    const QString file = path(key);
    if (file.isEmpty()) return QIcon(emptyBox(1.0));
    return QIcon(file);
}
