/*
 * Builds and paints one plan row from its own copy of a ProductItem. The constructor lays out the
 * texts once, and neither the item nor the selection can change afterwards, so a new choice needs
 * a new cell. The child labels ignore the mouse, which leaves the frame itself to receive clicks
 * and keys and to turn both into clicked().
 */
#include "app/pages/shop/widgets/product_cell.h"

#include "app_assets/s.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr QColor kBlue{0x2F, 0x6B, 0xFF};
constexpr QColor kGrey{0xDD, 0xE2, 0xEA};
constexpr QColor kText{0x1C, 0x39, 0x57};
constexpr QColor kMuted{0x8A, 0x94, 0xA6};

QLabel* label(const QString& text, QWidget* parent, int px, QColor color, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // plan names and prices come from the service
    QFont f = l->font();
    f.setPixelSize(px);
    if (bold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    // Lets mouse events through, so a click on the name or the price lands on the cell, where
    // mouseReleaseEvent() handles it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

}  // namespace

ProductCell::ProductCell(const ProductItem& item, bool selected, QWidget* parent)
    : QFrame(parent), m_item(item), m_selected(selected) {
    const S s = S::current();
    setObjectName(QStringLiteral("productCell_") + item.productId);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(item.name + QStringLiteral(" ") + priceText());
    setAccessibleDescription(item.feature);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* name = label(item.name, this, 17, kText, true);
    name->setObjectName(QStringLiteral("planName"));
    first->addWidget(name);
    // A plan without a connector value still gets a chip, worded for "0"; the yuan line below
    // falls back the same way, to "≈¥0".
    auto* chip = label(s.online_limit(item.connector.value_or(QStringLiteral("0"))), this, 12, kBlue);
    chip->setObjectName(QStringLiteral("deviceChip"));
    chip->setStyleSheet(QStringLiteral("background:#EAF0FF;border-radius:8px;padding:2px 8px;"));
    first->addWidget(chip);
    first->addStretch();
    auto* price = label(priceText(), this, 20, kText, true);
    price->setObjectName(QStringLiteral("planPrice"));
    first->addWidget(price);
    column->addLayout(first);

    auto* cny = label(QStringLiteral("≈¥") + item.cnyPrice.value_or(QStringLiteral("0")), this, 12, kMuted);
    cny->setObjectName(QStringLiteral("planCny"));
    cny->setAlignment(Qt::AlignRight);
    column->addWidget(cny);

    const QStringList lines = item.featureLines();
    for (int i = 0; i < lines.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(label(QStringLiteral("✓"), this, 13, kBlue, true));
        row->addWidget(label(lines[i], this, 13, QColor(0x4A, 0x55, 0x68)));
        row->addStretch();
        // The list price shares the first feature line and the saving the second, so a plan with
        // one feature line can show the price only, and one with none shows neither.
        if (i == 0 && item.originalPrice) {
            auto* was = label(item.currencySymbol + *item.originalPrice, this, 12, kMuted);
            was->setObjectName(QStringLiteral("originalPrice"));
            QFont f = was->font();
            f.setStrikeOut(true);
            was->setFont(f);
            row->addWidget(was);
        }
        if (i == 1 && item.promoDiscount) {
            auto* save = label(s.savePercent(*item.promoDiscount + QStringLiteral("%")), this, 12, QColor(0xF5, 0x7C, 0x00),
                               true);
            save->setObjectName(QStringLiteral("savePercent"));
            row->addWidget(save);
        }
        column->addLayout(row);
    }
}

QString ProductCell::priceText() const {
    return QStringLiteral("$") + commerce::decimalText(m_item.price);
}

void ProductCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = m_selected ? 2 : 1;
    QPainterPath path;
    // The pen straddles the path, so the outline is inset by half its width to keep the whole
    // stroke inside the widget: 1 for the selected width of 2, 0.5 for the width of 1.
    path.addRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 12, 12);
    p.fillPath(path, m_selected ? QColor(0xF4, 0xF7, 0xFF) : QColor(Qt::white));
    p.setPen(QPen(m_selected ? kBlue : kGrey, w));
    p.drawPath(path);
    // The dashed focus ring sits 4 pixels inside the edge, clear of the border, so focus and
    // selection can be told apart.
    if (hasFocus()) {
        p.setPen(QPen(kBlue.darker(130), 1, Qt::DashLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 9, 9);
    }
}

void ProductCell::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button counts, and letting go outside the cell cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void ProductCell::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        // Returning without the base call leaves the event accepted, so the key does not travel on
        // to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}
