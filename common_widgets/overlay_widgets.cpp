/*
 * Implements the overlays that cover a host widget: a base class handles the mask, focus,
 * dismissal and following the host's size, while the toast, loading and dialog classes supply
 * layout and content. open() lays out before showing and, for a modal overlay, moves the keyboard
 * focus inside; dismiss() hides, restores focus, signals and schedules deletion. Subclasses place
 * their content in relayout(), which runs again when the host is resized. Overlays delete
 * themselves, so a plain pointer must not be used after dismissal.
 */
#include "common_widgets/overlay_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

// Breaks text into at most maxLines lines. With maxLines 2, the first line is wrapped normally and
// the second receives all the text that is left, shortened to the width. Empty text or a maxLines
// below one gives an empty list.
QStringList wrapText(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0) return lines;
    width = std::max(width, 1);
    QString flat = text;
    // QTextLayout breaks at the line separator, not at a newline character. The one-for-one swap
    // keeps the offsets from textStart() valid.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics fm(font);

    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest, cut with an ellipsis when it goes on.
            QString rest = flat.mid(start);
            const bool more = rest.contains(QChar::LineSeparator) || fm.horizontalAdvance(rest) > width;
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << (more ? fm.elidedText(rest.trimmed() + QChar(0x2026), Qt::ElideRight, width) : rest.trimmed());
            break;
        }
        QString part = flat.mid(start, line.textLength());
        while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator)) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

// ---- base ----

Overlay::Overlay(Kind kind, QWidget* host, bool modal, bool dismissOnMaskClick, QColor mask)
    : QWidget(host), m_kind(kind), m_host(host), m_modal(modal), m_dismissOnMask(dismissOnMaskClick), m_mask(mask) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(modal ? Qt::StrongFocus : Qt::NoFocus);
    if (host) {
        // No layout manages the overlay, so it follows the host by watching its resize events.
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

Overlay::~Overlay() = default;

void Overlay::open() {
    m_focusBefore = QApplication::focusWidget();
    relayout();
    show();
    raise();
    if (!m_modal) return;
    // The keyboard goes into the overlay: its first control, else the overlay itself.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

void Overlay::dismiss() {
    // A timer, a click and a caller may each ask before deleteLater() takes effect; the flag lets
    // just the first one through, so dismissed() is emitted once.
    if (m_dismissed) return;
    m_dismissed = true;
    // Read before hide(), because hiding moves the focus away. Focus that already sits outside the
    // overlay is left there.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    hide();
    if (hadFocus && m_focusBefore && m_focusBefore->isVisible()) m_focusBefore->setFocus(Qt::OtherFocusReason);
    Q_EMIT dismissed();
    deleteLater();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        relayout();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_mask.alpha() > 0) p.fillRect(rect(), m_mask);
    paintContent(p);
}

void Overlay::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the page below never gets it
    const bool onContent = contentRect().contains(event->position().toPoint());
    if (onContent ? closesOnContentClick() : m_dismissOnMask) dismiss();
}

void Overlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_dismissOnMask) {
        dismiss();
        return;
    }
    if (m_modal) {
        event->accept();  // nothing leaks to the page below
        return;
    }
    QWidget::keyPressEvent(event);
}

// Keeps Tab inside a modal overlay. The index wraps: with three controls, forward from 2 gives (2
// + 1 + 3) % 3 = 0 and back from 0 gives (0 - 1 + 3) % 3 = 2. Focus outside the chain goes to its
// first control. With nothing to focus it still returns true, so the focus does not move on to the
// page.
bool Overlay::focusNextPrevChild(bool next) {
    if (!m_modal) return QWidget::focusNextPrevChild(next);
    QList<QWidget*> chain;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) return true;
    const int at = chain.indexOf(QApplication::focusWidget());
    const int n = chain.size();
    chain[at < 0 ? 0 : (at + (next ? 1 : -1) + n) % n]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---- toast ----

namespace {
constexpr int kToastPadH = 16;
constexpr int kToastPadV = 10;
constexpr int kToastMaxWidth = 320;

QFont toastFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(14);
    return f;
}
}  // namespace

ToastOverlay::ToastOverlay(QWidget* host, QString message, int displayMs)
    : Overlay(Kind::toast, host, /*modal=*/false, /*dismissOnMaskClick=*/true, Qt::transparent),
      m_message(std::move(message)) {
    setAccessibleName(m_message);
    // With this as context, the timer is dropped if the toast is destroyed first. A negative time
    // counts as 0.
    QTimer::singleShot(std::max(displayMs, 0), this, [this] { dismiss(); });
}

void ToastOverlay::relayout() {
    const QFont f = toastFont(font());
    // Leaves 64 px of the host free besides the padding: a 300 px host gives 300 - 64 - 32 = 204,
    // a 1000 px host is capped at 320 - 32 = 288, and a tiny one still gets 40.
    const int maxText = std::clamp(width() - 64 - 2 * kToastPadH, 40, kToastMaxWidth - 2 * kToastPadH);
    m_lines = wrapText(m_message, f, maxText, kMaxLines);
    const QFontMetrics fm(f);
    int textWidth = 0;
    for (const QString& l : std::as_const(m_lines)) textWidth = std::max(textWidth, fm.horizontalAdvance(l));
    const QSize box(textWidth + 2 * kToastPadH, int(m_lines.size()) * fm.lineSpacing() + 2 * kToastPadV);
    m_box = QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    if (isVisible()) {
        QAccessibleEvent shown(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&shown);
    }
}

void ToastOverlay::paintContent(QPainter& p) {
    QPainterPath path;
    path.addRoundedRect(m_box, 8, 8);
    p.fillPath(path, background());
    const QFont f = toastFont(font());
    p.setFont(f);
    p.setPen(Qt::white);
    const QFontMetrics fm(f);
    int y = m_box.top() + kToastPadV;
    for (const QString& l : std::as_const(m_lines)) {
        p.drawText(QRect(m_box.left() + kToastPadH, y, m_box.width() - 2 * kToastPadH, fm.lineSpacing()),
                   Qt::AlignHCenter | Qt::AlignVCenter, l);
        y += fm.lineSpacing();
    }
}

// ---- spinner ----

FadingCircleSpinner::FadingCircleSpinner(QWidget* parent, QColor color)
    : QWidget(parent), m_color(color), m_animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kCycleMs);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    m_animation->start();
}

int FadingCircleSpinner::cycleMs() const {
    return m_animation->duration();
}

// Maps a sine to 0..1, with each dot a twelfth of a cycle behind the one before. At phase 0.25 dot
// 0 is fully opaque and dot 6 invisible. Phases 0 and 1 give the same value, so the loop shows no
// jump.
qreal FadingCircleSpinner::dotOpacity(int dot, qreal phase) {
    return (std::sin((phase - dot / 12.0) * 2 * std::numbers::pi) + 1) / 2;
}

void FadingCircleSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal size = std::min(width(), height());
    const qreal dot = size * 0.15;
    const QPointF centre = QRectF(rect()).center();
    for (int i = 0; i < 12; ++i) {
        const qreal angle = i * 30.0 * std::numbers::pi / 180.0;
        // Dot 0 sits at the top and the rest follow clockwise. Half a dot is taken off the radius
        // to keep the ring inside: size 40 gives dots of 6 on a radius of 17.
        const QPointF at = centre + QPointF(std::sin(angle), -std::cos(angle)) * (size / 2 - dot / 2);
        QColor c = m_color;
        c.setAlphaF(c.alphaF() * dotOpacity(i, m_phase));
        p.setBrush(c);
        p.drawEllipse(at, dot / 2, dot / 2);
    }
}

// ---- loading ----

LoadingOverlay::LoadingOverlay(QWidget* host, bool dismissOnMaskClick, QWidget* customView)
    : Overlay(Kind::loading, host, /*modal=*/true, dismissOnMaskClick, Qt::transparent),
      m_view(customView ? customView : new FadingCircleSpinner) {
    // setParent() hides the view, so show() has to follow it.
    m_view->setParent(this);
    if (m_view->accessibleName().isEmpty()) m_view->setAccessibleName(QStringLiteral("Loading"));
    m_view->show();
}

void LoadingOverlay::relayout() {
    // A view without a valid size hint counts as 40x40. The 20 added below leaves 10 px on each
    // side of a large view: a hint 100 wide gives a box of 120.
    const QSize hint = m_view->sizeHint().isValid() ? m_view->sizeHint() : QSize(40, 40);
    // A larger custom view gets a larger box, never a smaller one.
    const QSize box(std::max(kBoxSize, hint.width() + 20), std::max(kBoxSize, hint.height() + 20));
    m_box = QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    m_view->setGeometry(QRect(m_box.center() - QPoint(hint.width() / 2, hint.height() / 2), hint));
}

void LoadingOverlay::paintContent(QPainter& p) {
    QPainterPath path;
    path.addRoundedRect(m_box, 8, 8);
    p.fillPath(path, Qt::white);
}

// ---- dialog ----

DialogOverlay::DialogOverlay(QWidget* host, QWidget* view, bool dismissOnMaskClick)
    : Overlay(Kind::dialog, host, /*modal=*/true, dismissOnMaskClick, QColor(0, 0, 0, 89)), m_view(view) {
    view->setParent(this);
    view->show();
}

void DialogOverlay::relayout() {
    if (!m_view) return;
    // The hint is raised to the minimum hint, then cut to the overlay: a 300x200 hint with a
    // 320x150 minimum becomes 320x200, or 280x200 in an overlay 280 wide.
    const QSize s = m_view->sizeHint().expandedTo(m_view->minimumSizeHint()).boundedTo(size());
    m_view->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}
