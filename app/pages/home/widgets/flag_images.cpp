/*
 * Turns a flag code into a pixmap of the asked size, with enough real pixels for the screen's
 * ratio. A request looks in one shared cache first. On a miss the code is checked, mapped to an
 * asset file, decoded and drawn with rounded corners, or replaced by a grey box when any of that
 * yields nothing. Either result stays cached until the cache is cleared.
 */
#include "app/pages/home/widgets/flag_images.h"

#include "app_assets/app_assets.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Flag codes come from the backend; only plain codes may name a file.
bool plainCode(const QString& code) {
    if (code.isEmpty() || code.size() > 16) return false;
    for (QChar ch : code) {
        // isLetterOrNumber also accepts letters such as U+00E9, so the limit of 128 keeps the
        // ASCII ones only. Dots and slashes fail as well: "../x" is refused at its first
        // character.
        if (!(ch.isLetterOrNumber() && ch.unicode() < 128) && ch != QLatin1Char('_') && ch != QLatin1Char('-'))
            return false;
    }
    return true;
}

QString fileOf(const std::optional<QString>& code) {
    if (!code || !plainCode(*code)) return {};
    return AppAssets::path(AppAssets::flag(*code));
}

QHash<QString, QPixmap>& cache() {
    static QHash<QString, QPixmap> c;
    return c;
}

QPixmap emptyBox(QSize size, qreal dpr) {
    // A 24x16 box at ratio 2 gets 48x32 real pixels, while the painting below still counts in
    // 24x16 units.
    QPixmap p(size * dpr);
    p.setDevicePixelRatio(dpr);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xD5, 0xDA, 0xE3), 1));
    painter.setBrush(QColor(0xF1, 0xF3, 0xF7));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 2, 2);
    return p;
}

}  // namespace

QPixmap FlagImages::pixmap(const std::optional<QString>& code, QSize size, qreal devicePixelRatio) {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Gives for example "us@24x16@2". A missing code and an empty one share a key, which is
    // harmless because both end as the empty box.
    const QString key = code.value_or(QString()) + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
                        + QString::number(size.height()) + QLatin1Char('@') + QString::number(dpr);
    auto& c = cache();
    if (auto it = c.constFind(key); it != c.constEnd()) return *it;

    QPixmap out;
    const QString file = fileOf(code);
    // Decoded at the drawn size: the flag files are far larger than a list row's flag.
    QPixmap source;
    if (!file.isEmpty()) source = QPixmap::fromImage(AppAssets::readImage(file, size * dpr));
    if (source.isNull()) {
        out = emptyBox(size, dpr);
    } else {
        out = QPixmap(size * dpr);
        out.setDevicePixelRatio(dpr);
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(0, 0, size.width(), size.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 2, 2);
        painter.setClipPath(clip);
        painter.drawPixmap(target, source, QRectF(source.rect()));
        painter.setClipping(false);
        painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    // Empty boxes are stored too, so a code without an image costs one lookup per size and ratio,
    // not one per draw.
    c.insert(key, out);
    return out;
}

bool FlagImages::exists(const std::optional<QString>& code) {
    return !fileOf(code).isEmpty();
}

void FlagImages::clearCache() {
    cache().clear();
}
