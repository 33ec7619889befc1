#pragma once
// Image assets by key below "assets/" (shipped in data/tressel_assets).

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <QList>

#include <functional>

class AppAssets final {
public:
    // The folder that holds "assets/": the engine's tressel_assets folder.
    static void setRoot(const QString& dir);
    static QString root();

    // "assets/svgs/" + name + ".svg"
    static QString svg(const QString& name) { return QStringLiteral("assets/svgs/") + name + QStringLiteral(".svg"); }
    // "assets/images/flags/flag_" + code + ".png"
    static QString flag(const QString& code) {
        return QStringLiteral("assets/images/flags/flag_") + code + QStringLiteral(".png");
    }

    // The file of a key; empty when it is not there.
    static QString path(const QString& key);
    // An empty key (or a missing file) gives a 16 x 16 empty box, never a null image.
    static QPixmap pixmap(const QString& key, QSize logicalSize, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& key);
    // A raster file decoded by the reader its suffix names (no probing of every image
    // plugin), scaled on decoding to fit `fitInto` when that is valid. Null when unreadable.
    static QImage readImage(const QString& file, QSize fitInto = QSize());

    // A picture a screen is about to show, as pixmap() would be asked for it.
    struct Wanted {
        QString key;
        QSize logicalSize;
        qreal devicePixelRatio = 1.0;
    };
    // Draws these on a worker while the caller goes on building; pixmap() asked for the same
    // key, size and ratio takes the worker's picture instead of drawing it again (waiting if
    // the worker is drawing it, drawing it itself if the worker has not reached it yet). A
    // later call first waits for the earlier worker.
    static void prefetch(QList<Wanted> wanted);
    // Drops what nobody took (a first screen other than the one the pictures were for),
    // without waiting for the worker.
    static void dropPrefetched();

    // Told of every lookup (key, whether the file was there); error reporting keeps
    // them as breadcrumbs.
    static void setLoadObserver(std::function<void(const QString& key, bool found)> observer);

    AppAssets() = delete;
};
