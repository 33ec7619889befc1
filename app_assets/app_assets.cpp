#include "app_assets/app_assets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
QString& rootDir() {
    static QString dir;
    return dir;
}

std::function<void(const QString&, bool)>& loadObserver() {
    static std::function<void(const QString&, bool)> observer;
    return observer;
}

// The file of a key inside the asset folder, without telling the observer.
QString resolve(const QString& key) {
    if (key.isEmpty() || rootDir().isEmpty()) return {};
    // Keys are relative; nothing may climb out of the asset folder.
    const QString clean = QDir::cleanPath(key);
    if (QDir::isAbsolutePath(clean) || clean.startsWith(QLatin1String(".."))) return {};
    return QDir(rootDir()).filePath(clean);
}

// SVG drawn at the size, raster decoded to fit it; null when the file cannot be read. Only
// images and painters on them, so a worker may run it too.
QImage render(const QString& file, QSize logicalSize, qreal dpr) {
    if (file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid()) return {};
        const QSize size = logicalSize.isValid() ? logicalSize : renderer.defaultSize();
        QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        return image;
    }
    return AppAssets::readImage(file, logicalSize.isValid() ? logicalSize * dpr : QSize());
}

struct Prefetched {
    enum class State { waiting, drawing, done, taken };
    AppAssets::Wanted wanted;
    QString file;
    QImage image;
    State state = State::waiting;
};

// The worker goes through `items` in order; the list itself is fixed until it has ended. A
// picture asked for before the worker reached it is drawn by the asker (a thread can take a
// while to start), one the worker is drawing is waited for.
struct Prefetch {
    std::mutex mutex;
    std::condition_variable drawn;
    std::vector<Prefetched> items;
    bool dropped = false;  // what is still to be drawn, or being drawn, is not kept
    std::thread worker;

    void join() {
        if (worker.joinable()) worker.join();
    }
    ~Prefetch() { join(); }
};

Prefetch& prefetchState() {
    static Prefetch state;
    return state;
}

std::optional<QImage> takePrefetched(const QString& key, QSize logicalSize, qreal dpr) {
    Prefetch& state = prefetchState();
    std::unique_lock lock(state.mutex);
    using State = Prefetched::State;
    for (Prefetched& item : state.items) {
        if (item.state == State::taken || item.wanted.key != key || item.wanted.logicalSize != logicalSize ||
            !qFuzzyCompare(item.wanted.devicePixelRatio, dpr))
            continue;
        state.drawn.wait(lock, [&item] { return item.state != State::drawing; });
        const bool drawn = item.state == State::done;
        item.state = State::taken;
        // Not reached yet, dropped, or not drawn: drawn the usual way (failing the same way).
        if (!drawn || item.image.isNull()) return std::nullopt;
        return std::move(item.image);
    }
    return std::nullopt;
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
    const QString file = resolve(key);
    if (file.isEmpty()) return {};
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
    std::optional<QImage> image = takePrefetched(key, logicalSize, dpr);
    if (!image) image = render(file, logicalSize, dpr);
    if (image->isNull()) return emptyBox(dpr);
    QPixmap p = QPixmap::fromImage(std::move(*image));
    p.setDevicePixelRatio(dpr);
    return p;
}

void AppAssets::prefetch(QList<Wanted> wanted) {
    Prefetch& state = prefetchState();
    state.join();
    {
        std::lock_guard lock(state.mutex);
        state.items.clear();
        state.dropped = false;
        for (Wanted& w : wanted) {
            if (w.devicePixelRatio <= 0) w.devicePixelRatio = 1.0;
            QString file = resolve(w.key);
            if (file.isEmpty()) continue;
            state.items.push_back(Prefetched{std::move(w), std::move(file)});
        }
        if (state.items.empty()) return;
    }
    state.worker = std::thread([&state] {
        for (size_t i = 0;; ++i) {
            AppAssets::Wanted wanted;
            QString file;
            {
                std::lock_guard lock(state.mutex);
                if (i >= state.items.size()) return;
                if (state.items[i].state != Prefetched::State::waiting) continue;  // the asker drew it
                state.items[i].state = Prefetched::State::drawing;
                wanted = state.items[i].wanted;
                file = state.items[i].file;
            }
            QImage image;
            if (QFileInfo(file).isFile()) image = render(file, wanted.logicalSize, wanted.devicePixelRatio);
            {
                std::lock_guard lock(state.mutex);
                if (state.dropped) {
                    state.items[i].state = Prefetched::State::taken;
                } else {
                    state.items[i].image = std::move(image);
                    state.items[i].state = Prefetched::State::done;
                }
            }
            state.drawn.notify_all();
        }
    });
}

void AppAssets::dropPrefetched() {
    // Not waited for (this runs on the UI thread): the worker skips what it has not begun and
    // lets go of what it is drawing; the list itself goes with the next prefetch, which waits
    // for this worker first.
    Prefetch& state = prefetchState();
    std::lock_guard lock(state.mutex);
    state.dropped = true;
    for (Prefetched& item : state.items) {
        if (item.state == Prefetched::State::drawing) continue;  // the worker marks it
        item.image = QImage();
        item.state = Prefetched::State::taken;
    }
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
