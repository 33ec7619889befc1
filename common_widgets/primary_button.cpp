/*
 * Paints a filled, rounded button by hand and can swap its caption for a temporary one while it is
 * busy and disabled. Each paint reads the enabled, pressed, hover and focus state afresh.
 */
#include "common_widgets/primary_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(true);
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

void PrimaryButton::setBusy(bool busy, const QString& busyText) {
    // Without this guard a second call with true would save the busy caption as the idle one.
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) {
        m_idleText = text();
        if (!busyText.isEmpty()) setText(busyText);
    } else {
        setText(m_idleText);
    }
    setEnabled(!busy);
}

void PrimaryButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetrics fm(font());
    // A 100 px text gives 148 px; a 50 px text would give 98, so the minimum of 120 applies.
    return {std::max(120, fm.horizontalAdvance(text()) + 48), 44};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    if (!isEnabled())
        fill.setAlphaF(0.45);
    else if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(108);
    QPainterPath path;
    // The 1 px inset keeps the 2 px focus pen, centred on the path, from being cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    p.fillPath(path, fill);
    if (hasFocus()) {
        // A visible focus ring for keyboard users.
        p.setPen(QPen(fill.darker(140), 2));
        p.drawPath(path);
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter, text());
}
