/*
 * Draws a digits-only line edit as a centred row of fixed-size cells and reports when the code is
 * full. The base class still holds the text and handles input; the paint override replaces its
 * whole look and draws its own caret. Text and focus changes both ask for a repaint, because the
 * highlighted cell depends on the two together.
 */
#include "app/widgets/code_cells.h"

#include <QPainter>
#include <QRegularExpressionValidator>

namespace {
constexpr int kCell = 56;
constexpr int kGap = 14;
}  // namespace

CodeCells::CodeCells(const QString& hint, int length, QWidget* parent) : QLineEdit(parent), m_length(length) {
    setObjectName(QStringLiteral("codeCells"));
    setMaxLength(length);
    // The lower bound of zero keeps partly typed and empty codes acceptable, so deleting digits is
    // possible.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(length)), this));
    setInputMethodHints(Qt::ImhDigitsOnly);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setHint(hint);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        update();
        // Runs on every change that leaves the text full, so deleting the last digit and typing
        // another emits again.
        if (t.size() == m_length) Q_EMIT completed(t);
    });
}

void CodeCells::setHint(const QString& hint) {
    setAccessibleName(hint);
    setToolTip(hint);
}

QSize CodeCells::sizeHint() const {
    // Four cells need 4 * 56 + 3 * 14 = 266 pixels.
    return {m_length * kCell + (m_length - 1) * kGap, kCell};
}

QSize CodeCells::minimumSizeHint() const {
    return sizeHint();
}

QRectF CodeCells::cellRect(int index) const {
    const double total = m_length * kCell + (m_length - 1) * kGap;
    const double x0 = (width() - total) / 2.0;
    // In a 300-pixel width four cells start at x0 = 17, so cell 1 begins at 17 + 70 + 0.5 = 87.5.
    return {x0 + index * (kCell + kGap) + 0.5, (height() - kCell) / 2.0 + 0.5, kCell - 1.0, kCell - 1.0};
}

void CodeCells::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Typing always goes to the end: the cells are filled in order.
    end(false);
    update();
}

void CodeCells::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
}

void CodeCells::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QString t = text();
    QFont f = font();
    f.setPixelSize(24);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    // With two of four digits cell 2 is active; with all four, the limit keeps the highlight on
    // cell 3. Without focus, -1 matches no cell.
    const int active = hasFocus() ? std::min<int>(int(t.size()), m_length - 1) : -1;
    for (int i = 0; i < m_length; ++i) {
        const QRectF r = cellRect(i);
        const bool on = i == active;
        p.setPen(QPen(on ? QColor(0x2f, 0x6b, 0xff) : QColor(0xd5, 0xd9, 0xe0), on ? 2 : 1));
        p.setBrush(QColor(0xf5, 0xf7, 0xfa));
        p.drawRoundedRect(r, 8, 8);
        if (i < t.size()) {
            p.setPen(QColor(0x11, 0x11, 0x11));
            p.drawText(r, Qt::AlignCenter, t.mid(i, 1));
        } else if (on) {
            // The caret of the cell being typed into.
            p.setPen(QPen(QColor(0x2f, 0x6b, 0xff), 2));
            p.drawLine(QPointF(r.center().x(), r.top() + 16), QPointF(r.center().x(), r.bottom() - 16));
        }
    }
}
