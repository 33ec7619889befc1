/*
 * Shows a sheet of options or custom content over the window and lets a coroutine await the
 * answer. presentBottomSheet() has the caller's builder fill a new sheet, hands it to DialogUtils
 * and waits. A choice goes through pop(), which stores the value, then dismiss(), which closes the
 * overlay, then finish(), whose signal completes the future with the stored answer. Closing by the
 * cross or through the overlay reaches finish() without storing a value. The m_finished flag lets
 * just one ending through, and a shared weak pointer remembers the sheet shown last.
 */
#include "app/widgets/bottom_sheet.h"

#include "app_assets/s.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"
#include "engine/completer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kPrimary{0x1C, 0x39, 0x57};
const QColor kText{0x1F, 0x1F, 0x1F};
const QColor kMuted{0x8A, 0x94, 0xA6};
const QColor kLine{0xE6, 0xE9, 0xEF};
const QColor kAccent{0x2F, 0x6B, 0xFF};
constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kMark = 20;

// A weak reference: it does not keep the sheet alive and becomes null when the sheet is deleted.
QPointer<BottomSheet>& current() {
    static QPointer<BottomSheet> s;
    return s;
}

QFont sized(QFont f, int px, QFont::Weight w = QFont::Normal) {
    f.setPixelSize(px);
    f.setWeight(w);
    return f;
}
}  // namespace

// ---- SheetOption ----

SheetOption::SheetOption(QString text, QString description, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setTexts(text, description);
}

void SheetOption::setTexts(const QString& text, const QString& description) {
    m_description = description;
    setText(text);
    setAccessibleName(text);
    setAccessibleDescription(description);
    // The description affects sizeHint(), so the layout must measure the row again; a repaint
    // alone would keep the old height.
    updateGeometry();
    update();
}

void SheetOption::setMarked(bool marked) {
    setChecked(marked);
    update();
}

QSize SheetOption::sizeHint() const {
    const QFontMetrics title(sized(font(), 16, QFont::DemiBold));
    int h = kPadV * 2 + title.height();
    if (!m_description.isEmpty()) {
        // Width is the sheet's; wrap the description inside it.
        const int textWidth = BottomSheet::kWidth - 2 * 16 - 2 * kPadH - kMark - 12;
        const QFontMetrics desc(sized(font(), 13));
        // The 1000 is only a height limit for measuring. With a 19 px title and a 32 px
        // description the row needs 28 + 19 + 4 + 32 = 83 px; the title alone needs 47 and is
        // raised to 52.
        h += 4 + desc.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_description).height();
    }
    return {BottomSheet::kWidth - 2 * 16, std::max(h, 52)};
}

void SheetOption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset leaves room for the outline, whose pen is centred on the edge and would
    // otherwise be clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isChecked() ? QColor(0xEE, 0xF3, 0xFF) : QColor(0xF6, 0xF7, 0xFA);
    // A pressed row is usually under the mouse as well, so the pressed shade is tested first.
    if (isDown())
        fill = fill.darker(106);
    else if (underMouse())
        fill = fill.darker(103);
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, fill);
    if (isChecked()) {
        p.setPen(QPen(kAccent, 1.5));
        p.drawPath(path);
    }

    const QRect inner = rect().adjusted(kPadH, kPadV, -kPadH, -kPadV);
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 px wide the inner area
    // ends at pixel 283, so the mark covers 264 to 283 and the text ends at 251, leaving a 12 px
    // gap.
    const QRect markRect(inner.right() - kMark + 1, rect().center().y() - kMark / 2, kMark, kMark);
    const QRect textRect = inner.adjusted(0, 0, -(kMark + 12), 0);

    const QFont titleFont = sized(font(), 16, QFont::DemiBold);
    p.setFont(titleFont);
    p.setPen(kText);
    const int titleH = QFontMetrics(titleFont).height();
    const bool hasDesc = !m_description.isEmpty();
    QRect titleRect = textRect;
    // Without a description the title keeps the full height and is centred vertically in the row.
    if (hasDesc) titleRect.setHeight(titleH);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, titleRect.width()));
    if (hasDesc) {
        p.setFont(sized(font(), 13));
        p.setPen(kMuted);
        p.drawText(textRect.adjusted(0, titleH + 4, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   m_description);
    }

    // The mark: a filled circle with a tick when chosen, an empty ring otherwise.
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(markRect);
        QPen tick(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF c = QRectF(markRect).center();
        // The points are offsets from the circle's centre, with y growing downwards: the tick
        // starts at the left, dips below the centre and rises to the upper right.
        p.drawPolyline(QList<QPointF>{c + QPointF(-4.5, 0.3), c + QPointF(-1.2, 3.6), c + QPointF(4.8, -3.2)});
    } else {
        p.setPen(QPen(QColor(0xC4, 0xCB, 0xD6), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(markRect).adjusted(1, 1, -1, -1));
    }

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent, 2));
        // The ring lies 1 px further in than the box, so its radius is 9 instead of 10 to keep the
        // corners parallel.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
}

void SheetOption::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Presses the row visibly and clicks it a moment later, as a mouse click would look.
        // Returning here keeps the base class from handling the same key.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SheetOption::enterEvent(QEnterEvent* event) {
    // The fill depends on underMouse(), so the row must be repainted on entering, and likewise on
    // leaving.
    update();
    QAbstractButton::enterEvent(event);
}

void SheetOption::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- BottomSheet ----

BottomSheet::BottomSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bottomSheet"));
    setFixedWidth(kWidth);
    // The window shows through outside the rounded corners; paintEvent() fills only the rounded
    // shape with white.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addSpacing(32);  // balances the close button so the title sits in the middle
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(sized(font(), 18, QFont::DemiBold));
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, kPrimary);
    m_title->setPalette(tp);
    header->addWidget(m_title, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("sheetClose"));
    m_close->setText(QStringLiteral("\u2715"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(32, 32);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    // The visible mark is a cross; screen readers hear what it does.
    m_close->setAccessibleName(S::current().close_prompt());
    m_close->setToolTip(S::current().close_prompt());
    m_close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; color: #8A94A6; font-size: 16px; border-radius: 16px; }"
                       "QToolButton:hover, QToolButton:focus { background: #EEF1F5; color: #1C3957; }"));
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });
    header->addWidget(m_close);
    column->addLayout(header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    column->addLayout(m_body);
}

void BottomSheet::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_title->setVisible(!title.isEmpty());
    setAccessibleName(title);
}

QString BottomSheet::title() const {
    return m_title->text();
}

SheetOption* BottomSheet::addOption(const QString& text, const QString& description, bool marked) {
    auto* row = new SheetOption(text, description, this);
    row->setMarked(marked);
    m_body->addWidget(row);
    // Rows come before the close button in the Tab chain.
    setTabOrder(row, m_close);
    // With row A present, adding B first puts the close button after B and then B after A, giving
    // A, B, close. This method connects no click handler; the caller does that on the returned
    // row.
    if (!m_options.isEmpty()) setTabOrder(m_options.last(), row);
    m_options << row;
    return row;
}

void BottomSheet::addContent(QWidget* content) {
    if (!content) return;
    // The sheet becomes the parent and so deletes the content together with itself.
    content->setParent(this);
    m_body->addWidget(content);
}

void BottomSheet::pop(QVariant value) {
    if (m_finished) return;
    // The answer is stored before dismissing because the finished handler reads it at once. After
    // the sheet has finished, a further value is ignored.
    m_answer = std::move(value);
    dismiss();
}

void BottomSheet::dismiss() {
    if (m_finished) return;
    // The overlay around the sheet closes; its dismissal finishes the sheet.
    if (auto* overlay = qobject_cast<Overlay*>(parentWidget())) {
        overlay->dismiss();
    }
    // Needed for a sheet that has no overlay around it. If the overlay's dismissal has already
    // finished the sheet, this call does nothing.
    finish();
}

void BottomSheet::finish() {
    if (m_finished) return;
    // Set before the signal, so a handler that calls pop() or dismiss() again cannot cause a
    // second one.
    m_finished = true;
    Q_EMIT finished();
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, Qt::white);
}

// ---- BottomSheetMixin ----

QCoro::Task<std::optional<QVariant>> BottomSheetMixin::presentBottomSheet(Builder build) {
    auto* sheet = new BottomSheet;
    if (build) build(sheet);
    // Measured after the builder has run, so the size counts every row it added.
    sheet->adjustSize();

    using Done = tressel::Completer<std::optional<QVariant>>;
    // Declared outside the block because it must outlive the local Done, which has to go at the
    // block's end so that only the connection's copy remains.
    std::optional<Done::Future> future;
    {
        // The sheet holds the only producer: if it goes away unanswered (its window closed),
        // the await still ends, with none.
        Done done;
        future.emplace(done.future());
        QObject::connect(sheet, &BottomSheet::finished, sheet, [sheet, done] { done.complete(sheet->answer()); });
    }

    // Showing may delete the sheet, so from here on it is reached only through this guard. If it
    // is gone, the setup below is skipped and the await ends with none.
    QPointer<BottomSheet> guard(sheet);
    DialogUtils::showDialog(sheet, /*dismissOnMaskClick=*/true);  // deletes the sheet without a window
    if (guard) {
        current() = guard;
        if (auto* overlay = qobject_cast<Overlay*>(guard->parentWidget())) {
            // Catches an overlay that closes without the sheet's own dismiss(), such as by a click
            // on the mask; otherwise the awaiting caller would not be told at that point.
            QObject::connect(overlay, &Overlay::dismissed, guard.data(), [guard] {
                if (guard) guard->finish();
            });
        }
        // The keyboard starts on the current choice.
        for (SheetOption* row : guard->options()) {
            if (row->isMarked()) {
                row->setFocus(Qt::OtherFocusReason);
                // Only the first marked row takes the focus; with none marked it is left where it
                // is.
                break;
            }
        }
    }
    co_return co_await *future;
}

BottomSheet* BottomSheetMixin::currentSheet() {
    BottomSheet* s = current().data();
    // A finished sheet may still exist for a while, so it is reported as no sheet.
    return s && !s->isFinished() ? s : nullptr;
}
