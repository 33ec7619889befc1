/*
 * Paints a text with a copy mark and copies the row's value when pressed. Mouse and keyboard
 * presses both end in the clicked signal, which runs the copy, the toast and the copied signal in
 * that order. The size hint and the painting share the same gap, icon and margin figures, so they
 * must change together.
 */
#include "app/widgets/copy_row.h"

#include "app_assets/s.h"
#include "common_utils/utils/toast_presenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int kIcon = 14;
constexpr int kGap = 8;
}  // namespace

CopyRow::CopyRow(const QString& text, const QString& value, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("copyRow"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setContent(text, value);
    connect(this, &QAbstractButton::clicked, this, &CopyRow::copy);
}

void CopyRow::setContent(const QString& text, const QString& value) {
    setText(text);
    setAccessibleName(text);
    m_value = value;
    // The size hint is computed from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void CopyRow::copy() {
    // Read once, so the clipboard and the signal carry the same string.
    const QString v = value();
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(v);
    ToastPresenter::show(m_toast.isEmpty() ? S::current().copySuccess() : m_toast);
    Q_EMIT copied(v);
}

void CopyRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Going through click() takes the same path as a mouse press; other keys, Space among
        // them, stay with the base class.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize CopyRow::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + kGap + kIcon + 4, std::max(fm.height(), kIcon) + 8};
}

void CopyRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = p.fontMetrics();
    const int avail = width() - kGap - kIcon - 4;
    // The mark follows the text directly, and the limit keeps it inside the row when the text is
    // elided.
    const int textW = std::min(fm.horizontalAdvance(text()), avail);
    // Elided only when it does not fit: eliding to its own advance can cut a text that fits.
    const QString shown = fm.horizontalAdvance(text()) <= avail ? text() : fm.elidedText(text(), Qt::ElideRight, avail);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(0, 0, std::max(avail, 0), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Two offset rounded squares: the usual copy mark.
    const QColor mark =
        hasFocus() ? QColor(0x2f, 0x6b, 0xff) : (isDown() ? QColor(0x1c, 0x39, 0x57) : QColor(0x8a, 0x8f, 0x99));
    p.setPen(QPen(mark, 1.4));
    p.setBrush(Qt::NoBrush);
    const int x = textW + kGap;
    const int y = (height() - kIcon) / 2;
    // Each square is 14 - 4 = 10 pixels wide; shifted by 4 against each other, the pair fills the
    // 14-pixel icon box.
    p.drawRoundedRect(QRectF(x + 4, y, kIcon - 4, kIcon - 4), 2, 2);
    p.drawRoundedRect(QRectF(x, y + 4, kIcon - 4, kIcon - 4), 2, 2);
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x2f, 0x6b, 0xff), 1, Qt::DotLine));
        p.drawLine(0, height() - 2, textW, height() - 2);
    }
}
