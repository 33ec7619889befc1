/*
 * Handles input and draws shared feedback for clickable widgets that paint themselves. The key and
 * mouse handlers update m_lastTap before the base class or animateClick() leads to clicked, so a
 * slot that reads lastTapPos() sees the current tap. Subclasses use pressTint() and
 * paintFocusRing() in their own painting; entering and leaving only request a repaint.
 */
#include "app/pages/home/widgets/tap_item.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TapItem::TapItem(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_lastTap.reset();
        animateClick();
        return;
    case Qt::Key_Space:
        m_lastTap.reset();
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void TapItem::mouseReleaseEvent(QMouseEvent* event) {
    m_lastTap = event->position().toPoint();
    QAbstractButton::mouseReleaseEvent(event);
}

void TapItem::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void TapItem::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

void TapItem::paintFocusRing(QPainter& painter, const QRectF& r, qreal radius) const {
    if (!hasFocus()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x2F, 0x6B, 0xFF), 2));
    // The 2-pixel pen is centred on the path, so moving in by 1 keeps the ring inside r: a
    // 40-pixel width is drawn from 1 to 39.
    painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

QColor TapItem::pressTint() const {
    // Tested before hover, because a pressed widget is usually under the mouse as well.
    if (isDown()) return QColor(0x1C, 0x39, 0x57, 28);
    if (underMouse()) return QColor(0x1C, 0x39, 0x57, 12);
    return Qt::transparent;
}
