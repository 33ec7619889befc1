/*
 * Provides the building blocks of the reward screens: styled labels, rounded cards and tiles, a
 * gift box painted in code, a dialog card, and a coroutine that waits for a toast to go away.
 * Cards paint their own background and expose a body layout that callers fill. The gift box
 * derives its whole picture from one phase value between 0 and 1, which a looping animation
 * advances before requesting a repaint. The dialog card only signals that closing was asked for
 * and leaves the closing to its owner. The toast wait ends on dismissal, destruction or a time
 * limit, whichever comes first.
 */
#include "app/widgets/reward_kit.h"

#include "app_assets/s.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QtMath>

namespace reward_style {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // rewards, codes, notices and rules come from the service
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QLabel* paragraph(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    QLabel* l = label(text, pixelSize, QFont::Normal, color, parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace reward_style

using namespace reward_style;

// ---- cards and tiles ----

RewardCard::RewardCard(QWidget* parent, const QColor& fill) : QFrame(parent), m_fill(fill) {
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(16, 14, 16, 14);
    m_body->setSpacing(8);
}

void RewardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge within the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, m_fill);
}

StatTile::StatTile(const QString& caption, const QString& value, QWidget* parent) : RewardCard(parent, kTile) {
    setObjectName(QStringLiteral("statTile"));
    m_caption = paragraph(caption, 13, kMuted, this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_value = label(value, 18, QFont::DemiBold, kText, this);
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setWordWrap(true);
    m_value->setObjectName(QStringLiteral("statValue"));
    body()->addWidget(m_caption);
    body()->addWidget(m_value);
    // Takes up spare height, so caption and value stay at the top when the tile is stretched.
    body()->addStretch(1);
    setAccessibleName(caption);
    // Exposes the pair on the tile itself: the caption as its name, the value as its description.
    setAccessibleDescription(value);
}

QString StatTile::caption() const {
    return m_caption->text();
}

QString StatTile::value() const {
    return m_value->text();
}

QWidget* captionRow(const QString& caption, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    QLabel* c = label(caption, 14, QFont::Normal, kMuted, row);
    h->addWidget(c);
    h->addStretch(1);
    // Reparenting hands the value widget to the row, so it may arrive without a parent or with
    // another one.
    value->setParent(row);
    h->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QWidget* captionRow(const QString& caption, const QString& value, QWidget* parent) {
    // Created without a parent because the overload called below places it in the row.
    QLabel* v = label(value, 14, QFont::Medium, kText, nullptr);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return captionRow(caption, v, parent);
}

// ---- the gift box ----

GiftBoxView::GiftBoxView(bool animated, QWidget* parent) : QWidget(parent) {
    setObjectName(animated ? QStringLiteral("drawAnimation") : QStringLiteral("rewardPicture"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (animated) {
        m_hint = QSize(150, 142);
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(kCycleMs);
        // A negative count loops until the view is destroyed.
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toReal();
            update();
        });
        m_animation->start();
    }
}

QSize GiftBoxView::sizeHint() const {
    return m_hint;
}

void GiftBoxView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    const qreal t = m_phase;

    // Light turning behind the box.
    p.save();
    p.translate(c);
    // One cycle turns the rays by 60 degrees, exactly two 30-degree steps, so the jump from phase
    // 1 back to 0 cannot be seen.
    p.rotate(t * 60.0);
    // Swings between 0.1 and 1.0, which gives the rays an alpha between 76 and 130.
    const qreal glow = 0.55 + 0.45 * std::sin(t * 2 * M_PI);
    for (int i = 0; i < 12; ++i) {
        QColor ray(0xFF, 0xC8, 0x3D, int(70 + 60 * glow));
        p.setPen(Qt::NoPen);
        p.setBrush(ray);
        QPainterPath wedge;
        wedge.moveTo(0, 0);
        // Twelve wedges of 10 degrees, one every 30, leave gaps of 20 degrees between them.
        wedge.arcTo(QRectF(-s / 2, -s / 2, s, s), i * 30.0, 10.0);
        wedge.closeSubpath();
        p.drawPath(wedge);
    }
    p.restore();

    // The box: hops twice a cycle, the lid rises at the top of each hop.
    const qreal hop = std::abs(std::sin(t * 2 * M_PI)) * (m_animation ? s * 0.08 : 0);
    const qreal bw = s * 0.50;
    const qreal bh = s * 0.34;
    // All sizes scale with the shorter side. At s = 100 and rest, in a square view, the box is 50
    // by 34 with its top at 50 - 17 + 12 = 45.
    const QRectF box(c.x() - bw / 2, c.y() - bh / 2 + s * 0.12 - hop, bw, bh);
    // Clipping the negative half keeps the lid from sinking into the box.
    const qreal lift = m_animation ? std::max(0.0, std::sin(t * 4 * M_PI)) * s * 0.07 : 0;
    const qreal tilt = m_animation ? std::sin(t * 4 * M_PI) * 8.0 : 0;
    // Continuing with s = 100, the lid spans 33 to 46 vertically and so overlaps the box top by 1,
    // leaving no gap at rest; it also sticks out by 4 on each side.
    const QRectF lid(box.left() - s * 0.04, box.top() - s * 0.12 - lift, bw + s * 0.08, s * 0.13);

    const QColor red(0xE5, 0x48, 0x4D);
    const QColor darkRed(0xB9, 0x2C, 0x33);
    const QColor gold(0xFF, 0xC8, 0x3D);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRoundedRect(box, s * 0.03, s * 0.03);
    p.setBrush(gold);
    p.drawRect(QRectF(box.center().x() - s * 0.045, box.top(), s * 0.09, box.height()));

    p.save();
    // Moving the origin to the lid's centre and back makes the tilt turn around that centre
    // instead of the widget's corner. The bow is drawn under the same transform and tilts along.
    p.translate(lid.center());
    p.rotate(tilt);
    p.translate(-lid.center());
    p.setBrush(darkRed);
    p.drawRoundedRect(lid, s * 0.03, s * 0.03);
    p.setBrush(gold);
    p.drawRect(QRectF(lid.center().x() - s * 0.045, lid.top(), s * 0.09, lid.height()));
    // The bow: two loops on the lid.
    p.setBrush(gold);
    const qreal loop = s * 0.1;
    p.drawEllipse(QRectF(lid.center().x() - loop * 1.05, lid.top() - loop * 0.75, loop, loop * 0.8));
    p.drawEllipse(QRectF(lid.center().x() + loop * 0.05, lid.top() - loop * 0.75, loop, loop * 0.8));
    p.restore();

    // Sparkles fading in and out around the box.
    if (m_animation) {
        for (int i = 0; i < 5; ++i) {
            // The sparkles run a fifth of a cycle apart: at t = 0.9, sparkle 1 is at 1.1, which
            // wraps to 0.1. The sine below is zero at both ends of that range, so each one is
            // invisible when its own phase wraps.
            const qreal ph = std::fmod(t + i / 5.0, 1.0);
            const qreal a = std::sin(ph * M_PI);
            const qreal ang = i * 72.0 * M_PI / 180.0 + t * M_PI;
            const QPointF at = c + QPointF(std::cos(ang), std::sin(ang)) * (s * 0.38);
            p.setBrush(QColor(0xFF, 0xFF, 0xFF, int(230 * a)));
            // The radius grows with the brightness, from 0.6 to 1.6 times the base size.
            const qreal r = s * 0.025 * (0.6 + a);
            QPainterPath star;
            // Eight points alternate between tips at distance 2r and inner corners at 0.5r on both
            // axes, giving a four-pointed star.
            star.moveTo(at + QPointF(0, -r * 2));
            star.lineTo(at + QPointF(r * 0.5, -r * 0.5));
            star.lineTo(at + QPointF(r * 2, 0));
            star.lineTo(at + QPointF(r * 0.5, r * 0.5));
            star.lineTo(at + QPointF(0, r * 2));
            star.lineTo(at + QPointF(-r * 0.5, r * 0.5));
            star.lineTo(at + QPointF(-r * 2, 0));
            star.lineTo(at + QPointF(-r * 0.5, -r * 0.5));
            star.closeSubpath();
            p.setPen(QPen(QColor(0xFF, 0xB0, 0x20, int(200 * a)), 1));
            p.drawPath(star);
            p.setPen(Qt::NoPen);
        }
    }
}

// ---- dialog card ----

RewardDialogCard::RewardDialogCard(int width, QWidget* parent) : QWidget(parent) {
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    // The right margin is only 10 so the close button sits nearer the edge; the body layout adds
    // another 10, which gives the content 20 on both sides.
    outer->setContentsMargins(20, 10, 10, 20);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    m_close = new QPushButton(QStringLiteral("\u2715"), this);
    m_close->setObjectName(QStringLiteral("dialogClose"));
    m_close->setAccessibleName(S::current().close_prompt());
    m_close->setToolTip(S::current().close_prompt());
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(30, 30);
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #8A94A6; font-size: 16px; }"
                                          "QPushButton:focus { color: #2F6BFF; border: 1px solid #2F6BFF;"
                                          " border-radius: 15px; }"));
    connect(m_close, &QPushButton::clicked, this, &RewardDialogCard::closeRequested);
    top->addWidget(m_close);
    outer->addLayout(top);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 10, 0);
    m_body->setSpacing(12);
    outer->addLayout(m_body);
}

void RewardDialogCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(path, Qt::white);
}

// ---- waits ----

QCoro::Task<void> RewardOverlays::toastAndWait(QString message, bool maskDismisses) {
    DialogUtils::showToast(message);
    QWidget* host = DialogUtils::hostWindow();
    // Without a host window or a message there is no toast to wait for.
    if (!host || message.isEmpty()) co_return;
    QPointer<ToastOverlay> toast;
    const auto toasts = host->findChildren<ToastOverlay*>(Qt::FindDirectChildrenOnly);
    // Children are listed in the order they were added, so searching backwards finds the newest
    // toast when several show the same text.
    for (auto it = toasts.crbegin(); it != toasts.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->message() == message) {
            toast = *it;
            break;
        }
    }
    if (!toast) co_return;
    toast->setDismissOnMaskClick(maskDismisses);
    // Our own timer bounds the wait, so a toast torn down without its signal cannot hold us.
    QTimer wait;
    wait.setSingleShot(true);
    // Two seconds beyond the default toast time, so the toast's own signal normally ends the wait
    // first.
    wait.start(DialogUtils::kDefaultToastMs + 2000);
    // The coroutine waits for the timeout, so an early end restarts the timer at zero; merely
    // stopping it would leave the wait hanging.
    const auto end = [&wait] { wait.start(0); };
    // With the timer as context object, the connections go away together with this coroutine's
    // locals, and the captured reference cannot outlive them.
    QObject::connect(toast, &Overlay::dismissed, &wait, end);
    QObject::connect(toast, &QObject::destroyed, &wait, end);
    co_await wait;
}
