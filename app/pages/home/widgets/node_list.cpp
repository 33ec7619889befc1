/*
 * Paints the home page's country groups, their node rows and the favorites strip, and turns taps
 * into tasks on the controller. Data flows down: a section's refresh() reads the controller's list
 * and rebinds its child widgets by position, and a group builds node rows only while it is open.
 * Latency results take a shorter path, from resultsChanged through refreshFigures() to the header
 * and open rows. In this code refresh() runs only on construction and on a language change, so it
 * has to be called again after the controller's lists change. The controller is held through
 * QPointer, and handlers check it before use.
 */
#include "app/pages/home/widgets/node_list.h"

#include "app/pages/home/home_controller.h"
#include "tressel_utils/detach_task.h"
#include "app/pages/home/widgets/flag_images.h"
#include "app/pages/home/widgets/home_style.h"
#include "app_assets/s.h"
#include "common_widgets/primary_button.h"

#include <QApplication>
#include <algorithm>
#include <QPushButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace home_style;

namespace {

// Left inset shared by rows and headers. A header's flag starts at 16 and a row's at 16 + 8 = 24,
// which sets the rows in slightly under their group.
constexpr int kSide = 16;

// Two mirrored halves, each of two Bezier curves, running from the bottom tip to the notch and
// back. For the rect (2, 2, 16, 16) used below, the tip is at (10, 16.08) and the notch at (10,
// 6.16). The control points are fractions of the rect, so the shape scales with it.
QPainterPath heartPath(const QRectF& r) {
    const qreal w = r.width();
    const qreal h = r.height();
    const qreal x = r.x();
    const qreal y = r.y();
    QPainterPath path;
    path.moveTo(x + w / 2, y + h * 0.88);
    path.cubicTo(x + w * 0.08, y + h * 0.58, x - w * 0.02, y + h * 0.2, x + w * 0.27, y + h * 0.12);
    path.cubicTo(x + w * 0.4, y + h * 0.08, x + w * 0.48, y + h * 0.18, x + w / 2, y + h * 0.26);
    path.cubicTo(x + w * 0.52, y + h * 0.18, x + w * 0.6, y + h * 0.08, x + w * 0.73, y + h * 0.12);
    path.cubicTo(x + w * 1.02, y + h * 0.2, x + w * 0.92, y + h * 0.58, x + w / 2, y + h * 0.88);
    path.closeSubpath();
    return path;
}

// Drawn on first use and then shared by the rows, one icon per state. The cache is local to the
// function because a QPixmap can't be made before the application object exists.
QIcon heartIcon(bool filled) {
    static QIcon icons[2];
    QIcon& icon = icons[filled ? 1 : 0];
    if (!icon.isNull()) return icon;
    for (qreal dpr : {1.0, 2.0}) {
        // The pixmap has size times ratio in real pixels, while the painter still works in 20 x 20
        // logical units: at ratio 2 that is 40 x 40 pixels with the same path coordinates. QIcon
        // then picks the pixmap that suits the screen.
        QPixmap pm(QSize(20, 20) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = heartPath(QRectF(2, 2, 16, 16));
        if (filled) {
            p.fillPath(path, kRed);
        } else {
            p.setPen(QPen(kMuted, 1.6));
            p.drawPath(path);
        }
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon chevronIcon(bool up) {
    static QIcon icons[2];
    QIcon& icon = icons[up ? 1 : 0];
    if (!icon.isNull()) return icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(18, 18) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kMuted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF v;
        if (up) {
            v << QPointF(4, 11.5) << QPointF(9, 6.5) << QPointF(14, 11.5);
        } else {
            v << QPointF(4, 6.5) << QPointF(9, 11.5) << QPointF(14, 6.5);
        }
        p.drawPolyline(v);
        icon.addPixmap(pm);
    }
    return icon;
}

// Shared by the heart and the expand button. Being checkable, the button flips its own checked
// state on a click, before the handler runs, so the owners set it again from their real state.
QToolButton* iconButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setCheckable(true);
    b->setFixedSize(36, 36);
    b->setIconSize(QSize(20, 20));
    return b;
}

// The space stays even if the country or name is missing. This is the button text only;
// NodeRow::paintEvent() draws the two parts separately.
QString nodeLabel(const Node& node) {
    return node.country.value_or(QString()) + QLatin1Char(' ') + node.name.value_or(QString());
}

// Centres both lines as one block with a 2 px gap. With line heights of 17 and 15 in a 52 px row
// the block is 34 high, so the first line starts at y = 9 and the second at 28. A line too wide
// for the rect is elided on its own.
void drawTwoLines(QPainter& p, const QRect& r, const QString& top, const QString& bottom, const QFont& base) {
    const QFont topFont = sized(base, 14, QFont::DemiBold);
    const QFont bottomFont = sized(base, 12);
    const QFontMetrics tm(topFont);
    const QFontMetrics bm(bottomFont);
    const int total = tm.height() + 2 + bm.height();
    int y = r.top() + (r.height() - total) / 2;
    p.setFont(topFont);
    p.setPen(kText);
    p.drawText(QRect(r.left(), y, r.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(top, Qt::ElideRight, r.width()));
    y += tm.height() + 2;
    p.setFont(bottomFont);
    p.setPen(kMuted);
    p.drawText(QRect(r.left(), y, r.width(), bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bm.elidedText(bottom, Qt::ElideRight, r.width()));
}

// Unreachable leaves the switch and shares the muted colour at the end. With no default label, a
// compiler that checks enum switches can report a band added later.
QColor bandColor(const std::optional<int>& ms) {
    switch (latencyBand(ms)) {
    case LatencyBand::Good:
        return QColor(0x16, 0xA3, 0x4A);
    case LatencyBand::Fair:
        return QColor(0xD9, 0x77, 0x06);
    case LatencyBand::Poor:
        return kRed;
    case LatencyBand::Unreachable:
        break;
    }
    return kMuted;
}

// An empty value means the node was measured but did not answer, so it gives the timeout text.
// Callers have to deal with "not measured" before they come here.
QString figureOf(const std::optional<int>& ms) {
    const S s = S::current();
    return ms ? s.latency_ms(QString::number(*ms)) : s.latency_timeout();
}

// A figure at the right end of a rect, in its band's colour; the width it took.
int drawFigure(QPainter& p, const QRect& r, const std::optional<int>& ms, const QFont& base) {
    const QString text = figureOf(ms);
    const QFont font = sized(base, 12, QFont::DemiBold);
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(bandColor(ms));
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, text);
    return fm.horizontalAdvance(text);
}

// A fixed column, not the width of the text, so names in neighbouring rows are cut at the same
// place whatever their figures are.
constexpr int kFigureWidth = 64;

}  // namespace

// ---- node row ------------------------------------------------------------------------------

NodeRow::NodeRow(HomeController* controller, QWidget* parent)
    : TapItem(parent), m_controller(controller), m_heart(iconButton(this)) {
    // The heart is a child button placed by hand in resizeEvent(), as the row has no layout. It
    // takes its own clicks, so marking a favorite does not also connect.
    setObjectName(QStringLiteral("nodeRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    m_heart->setObjectName(QStringLiteral("favoriteButton"));
    // m_node is read when the click comes, not when the connection is made, so a row that was
    // given another node acts on the one it shows now.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_controller) detachTask(m_controller->toggleConnect(m_node), "node tap");
    });
    connect(m_heart, &QToolButton::clicked, this, [this] {
        if (m_controller) detachTask(m_controller->toggleFavorite(m_node), "favorite");
    });
    updateHeart();
}

// An equal node ends the call early, which keeps a refresh of a long list cheap. Figures can
// change while the node stays the same, so they have their own path through refreshFigure().
void NodeRow::setNode(const Node& node) {
    const bool changed = !(node == m_node);
    m_node = node;
    if (!changed) return;
    const QString text = nodeLabel(node);
    if (text != this->text()) setText(text);
    updateHeart();
    refreshFigure();
}

// Empty without a controller, a latency object or a result for this node. A result without a time
// is not empty: it gives the timeout text.
QString NodeRow::figureText() const {
    if (!m_controller || !m_controller->latency()) return {};
    const auto r = m_controller->latency()->result(m_node);
    return r ? figureOf(r->ms) : QString();
}

// The repaint is asked for even if the text is unchanged, because paintEvent() looks the result up
// itself. The accessible description is written only when it differs.
void NodeRow::refreshFigure() {
    const QString figure = figureText();
    if (accessibleDescription() != figure) setAccessibleDescription(figure);
    update();
}

// A node is a favorite exactly when it has a favoriteDate; the date itself is not used here. The
// translated strings are set here too, which is why changeEvent() calls this on a language change.
void NodeRow::updateHeart() {
    const bool favorite = m_node.favoriteDate.has_value();
    m_heart->setChecked(favorite);
    m_heart->setIcon(heartIcon(favorite));
    const S s = S::current();
    m_heart->setAccessibleName(s.my_favorites());
    m_heart->setAccessibleDescription(m_node.name.value_or(QString()));
    m_heart->setToolTip(s.my_favorites());
}

QSize NodeRow::sizeHint() const {
    return {240, kHeight};
}

void NodeRow::resizeEvent(QResizeEvent* event) {
    TapItem::resizeEvent(event);
    // The button's right edge lies 10 px inside the row. In a row 400 wide and 52 high, the 36 px
    // button goes to x = 354, y = 8. paintEvent() derives the end of the text from this position.
    m_heart->move(width() - kSide + 6 - m_heart->width(), (height() - m_heart->height()) / 2);
}

void NodeRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) updateHeart();
    TapItem::changeEvent(event);
}

void NodeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pressTint());
    // A hairline above every row, inset like the content.
    p.setPen(QPen(kLine, 1));
    // The half pixel puts the centre of the 1 px pen in the middle of a pixel row, so the line
    // stays sharp with antialiasing on.
    p.drawLine(QPointF(kSide, 0.5), QPointF(width() - kSide, 0.5));
    const QSize fs = FlagImages::kRowSize;
    const int fx = kSide + 8;
    p.drawPixmap(fx, (height() - fs.height()) / 2, FlagImages::pixmap(m_node.flag, fs, devicePixelRatioF()));
    const int textLeft = fx + fs.width() + 12;
    int textRight = m_heart->x() - 8;
    // Only a node with a result gives up room for the figure. With the heart at x = 354 the text
    // may run to 346; a figure takes 282 to 346 and moves the end of the text to 274.
    if (const auto r = m_controller && m_controller->latency() ? m_controller->latency()->result(m_node) : std::nullopt) {
        drawFigure(p, QRect(textRight - kFigureWidth, 0, kFigureWidth, height()), r->ms, font());
        textRight -= kFigureWidth + 8;
    }
    const QRect textRect(textLeft, 0, textRight - textLeft, height());
    drawTwoLines(p, textRect, m_node.country.value_or(QString()), m_node.name.value_or(QString()), font());
    paintFocusRing(p, QRectF(rect()).adjusted(4, 2, -4, -2), 8);
}

// ---- group header --------------------------------------------------------------------------

GroupHeader::GroupHeader(QWidget* parent) : TapItem(parent) {
    setObjectName(QStringLiteral("groupHeader"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Does nothing when all three values are the same, so setGroup() can call it on each refresh
// without causing a repaint.
void GroupHeader::setContent(const std::optional<QString>& flag, const QString& country, bool expanded) {
    if (flag == m_flag && country == m_country && expanded == m_expanded) return;
    m_flag = flag;
    m_country = country;
    m_expanded = expanded;
    if (text() != country) setText(country);
    setAccessibleDescription(S::current().fastest_speed());
    update();
}

// The outer optional says whether there is anything to show, the inner one whether a node
// answered: nullopt shows no figure, an empty inner value the timeout text, and 80 the figure for
// 80 ms.
void GroupHeader::setBest(std::optional<std::optional<int>> best) {
    if (best == m_best) return;
    m_best = best;
    const QString figure = figureText();
    setAccessibleDescription(figure.isEmpty() ? S::current().fastest_speed()
                                              : S::current().fastest_speed() + QStringLiteral(" ") + figure);
    update();
}

QString GroupHeader::figureText() const {
    return m_best ? figureOf(*m_best) : QString();
}

// Repeats the fonts and offsets of paintEvent(), so change both together or the tap area will
// drift from what is drawn. It starts at the left edge, takes the full height and ends 8 px after
// the wider line, but never beyond the widget when a long name is elided.
QRect GroupHeader::leadingRect() const {
    const QFont top = sized(this->font(), 15, QFont::DemiBold);
    const QFont bottom = sized(this->font(), 12);
    const int textWidth = std::max(QFontMetrics(top).horizontalAdvance(m_country),
                                   QFontMetrics(bottom).horizontalAdvance(S::current().fastest_speed()));
    const int right = kSide + FlagImages::kRowSize.width() + 12 + textWidth + 8;
    return QRect(0, 0, std::min(right, width()), height());
}

QSize GroupHeader::sizeHint() const {
    return {240, kHeight};
}

void GroupHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleDescription(S::current().fastest_speed());
        update();
    }
    TapItem::changeEvent(event);
}

void GroupHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(clip, pressTint());
    const QSize fs = FlagImages::kRowSize;
    p.drawPixmap(kSide, (height() - fs.height()) / 2, FlagImages::pixmap(m_flag, fs, devicePixelRatioF()));
    const int left = kSide + fs.width() + 12;
    const QFont topFont = sized(this->font(), 15, QFont::DemiBold);
    const QFont bottomFont = sized(this->font(), 12);
    const QFontMetrics tm(topFont);
    const QFontMetrics bm(bottomFont);
    // The text ends 8 px before the right edge. A figure takes its 64 px column plus an 8 px gap
    // from that, so the width drops by 72.
    int w = width() - left - 8;
    if (m_best) {
        drawFigure(p, QRect(width() - 8 - kFigureWidth, 0, kFigureWidth, height()), *m_best, this->font());
        w -= kFigureWidth + 8;
    }
    const int total = tm.height() + 2 + bm.height();
    int y = (height() - total) / 2;
    p.setFont(topFont);
    p.setPen(kText);
    p.drawText(QRect(left, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_country, Qt::ElideRight, w));
    y += tm.height() + 2;
    p.setFont(bottomFont);
    p.setPen(QColor(0x16, 0xA3, 0x4A));
    p.drawText(QRect(left, y, w, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bm.elidedText(S::current().fastest_speed(), Qt::ElideRight, w));
    paintFocusRing(p, QRectF(rect()), 14);
}

// ---- country group -------------------------------------------------------------------------

CountryGroupItem::CountryGroupItem(HomeController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("countryGroup"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    // The 10 px on the right puts the expand button in line with the hearts of the rows below,
    // whose right edges are also 10 px inside.
    top->setContentsMargins(0, 0, 10, 0);
    top->setSpacing(0);
    m_header = new GroupHeader(this);
    // Header and expand button are siblings, so a click on the button never reaches
    // onHeaderTapped().
    top->addWidget(m_header, 1);
    m_expand = iconButton(this);
    m_expand->setObjectName(QStringLiteral("expandButton"));
    top->addWidget(m_expand, 0, Qt::AlignVCenter);
    column->addLayout(top);
    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 6);
    m_rowsLayout->setSpacing(0);
    m_rowsBox->hide();
    column->addWidget(m_rowsBox);

    connect(m_header, &QAbstractButton::clicked, this, [this] { onHeaderTapped(); });
    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

// Binds the widget to a list position, not to a country. m_index and m_expanded have to be set
// before syncRows() and refreshFigures(), which find the nodes through nodes(). The parameter is
// used only for the flag and the count, and an empty group gets no flag.
void CountryGroupItem::setGroup(int index, const QString& country, const FastestPick::Refs& nodes, bool expanded) {
    m_index = index;
    m_country = country;
    m_expanded = expanded;
    m_header->setContent(nodes.empty() ? std::nullopt : nodes.front()->flag, country, expanded);
    m_expand->setChecked(expanded);
    m_expand->setIcon(chevronIcon(expanded));
    const QString name = country + QLatin1Char(' ') + QString::number(nodes.size());
    if (m_expand->accessibleName() != name) m_expand->setAccessibleName(name);
    syncRows();
    refreshFigures();
}

// Returns a reference into the controller's map, so use it at once and don't keep it across a
// change of the map. Before the first setGroup() the index is -1; that, an index past the end or a
// missing controller gives a shared empty list.
const FastestPick::Refs& CountryGroupItem::nodes() const {
    static const FastestPick::Refs none;
    if (!m_controller || m_index < 0 || size_t(m_index) >= m_controller->nodeMap().size()) return none;
    return m_controller->nodeMap()[size_t(m_index)].second;
}

void CountryGroupItem::refreshFigures() {
    const FastestPick::Refs& group = nodes();
    NodeLatency* latency = m_controller ? m_controller->latency() : nullptr;
    std::optional<std::optional<int>> best;
    if (latency) {
        const FastestPick::Lookup lookup = latency->lookup();
        // Three outcomes: a best time if bestAmong() finds one, a timeout if it finds none but
        // some node has a result, and nothing if no node was measured. Results of no answer and 80
        // ms thus show 80 ms, and a single result of no answer shows the timeout.
        if (const auto top = FastestPick::bestAmong(group, lookup)) {
            best = top;
        } else if (std::any_of(group.begin(), group.end(), [&](const Node* n) { return lookup(*n).has_value(); })) {
            // The spelled-out type fills the outer optional with an empty inner one. Assigning
            // std::nullopt would clear the outer one and look like "not measured".
            best = std::optional<int>();  // measured, and none answered
        }
    }
    m_header->setBest(best);
    for (NodeRow* row : m_rows) row->refreshFigure();
}

// The state goes to the controller as well, because NodeListSection::refresh() passes
// isGroupExpanded() back into setGroup() and would overwrite a state kept only here. New rows get
// their figures from setNode().
void CountryGroupItem::setExpanded(bool expanded) {
    if (m_controller) m_controller->setGroupExpanded(m_index, expanded);
    m_expanded = expanded;
    const FastestPick::Refs& group = nodes();
    m_header->setContent(group.empty() ? std::nullopt : group.front()->flag, m_country, expanded);
    m_expand->setChecked(expanded);
    m_expand->setIcon(chevronIcon(expanded));
    syncRows();
}

void CountryGroupItem::onHeaderTapped() {
    const auto at = m_header->lastTapPos();
    // Collapsed, the flag, name and subtitle connect (a key press counts as a tap on the
    // name); anything else on the header opens or closes the group.
    const bool onLeading = !at || m_header->leadingRect().contains(*at);
    if (!m_expanded && onLeading) {
        if (m_controller) {
            // There may be no node to pick. The tap then does nothing, and the group stays closed.
            if (auto node = m_controller->randomNodeOf(m_index)) {
                detachTask(m_controller->toggleConnect(*node), "group tap");
            }
        }
        return;
    }
    setExpanded(!m_expanded);
}

// Makes the row count match the group, or zero when closed, and rebinds the rows that stay. Going
// from 5 nodes to 3 deletes the last two rows and gives the first three their nodes again; going
// from 3 to 5 keeps three and appends two.
void CountryGroupItem::syncRows() {
    const FastestPick::Refs& group = nodes();
    const size_t wanted = m_expanded ? group.size() : 0;
    while (m_rows.size() > wanted) {
        NodeRow* row = m_rows.back();
        m_rows.pop_back();
        // Deleting the widget also takes it out of the layout, so there is no separate removal
        // step.
        delete row;
    }
    for (size_t i = 0; i < wanted; ++i) {
        if (i == m_rows.size()) {
            auto* row = new NodeRow(m_controller, m_rowsBox);
            m_rowsLayout->addWidget(row);
            m_rows.push_back(row);
        }
        m_rows[i]->setNode(*group[i]);
    }
    m_rowsBox->setVisible(wanted > 0);
}

void CountryGroupItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half the pen width, so the 1 px outline falls wholly inside the widget and is not
    // cut at its edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, kCard);
    p.setPen(QPen(kLine, 1));
    p.drawPath(path);
}

// ---- node list -----------------------------------------------------------------------------

NodeListSection::NodeListSection(HomeController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("nodeList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("locationTitle"));
    m_title->setFont(sized(QFont(), 17, QFont::DemiBold));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, kText);
    m_title->setPalette(pal);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_title, 1);
    m_latencyButton = new QPushButton(this);
    m_latencyButton->setObjectName(QStringLiteral("testLatencyButton"));
    m_latencyButton->setCursor(Qt::PointingHandCursor);
    m_latencyButton->setFlat(true);
    m_latencyButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1C3957; font-weight: 600; border: 1px solid #D5DBE5; border-radius: 14px;"
        " padding: 4px 14px; background: white; }"
        "QPushButton:disabled { color: #8A94A6; }"
        "QPushButton:focus { border: 2px solid #2E5A8A; }"));
    titleRow->addWidget(m_latencyButton, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);
    connect(m_latencyButton, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->testLatency();
        refreshLatencyButton();
    });
    // Connected once, here, so the latency object has to exist by now for its signals to be
    // followed. A new result refreshes each group, because the best figure of a group may change
    // with any of its nodes.
    if (m_controller && m_controller->latency()) {
        connect(m_controller->latency(), &NodeLatency::resultsChanged, this, [this] {
            for (CountryGroupItem* g : m_groups) g->refreshFigures();
        });
        connect(m_controller->latency(), &NodeLatency::runningChanged, this, [this] { refreshLatencyButton(); });
    }

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyCard"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(20, 28, 20, 28);
    emptyColumn->setSpacing(14);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(sized(QFont(), 15, QFont::DemiBold));
    // The title's palette is reused with another text colour; m_title keeps its own copy.
    pal.setColor(QPalette::WindowText, kMuted);
    m_emptyText->setPalette(pal);
    emptyColumn->addWidget(m_emptyText);
    m_emptyButton = new PrimaryButton(QString(), m_empty);
    m_emptyButton->setObjectName(QStringLiteral("emptyRefreshButton"));
    // The member has the base type, so the cast is needed to reach setColor(). It holds because
    // the button was created as a PrimaryButton just above.
    static_cast<PrimaryButton*>(m_emptyButton)->setColor(kPrimary);
    emptyColumn->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);
    connect(m_emptyButton, &QPushButton::clicked, this, [c = m_controller] {
        if (!c) return;
        // The lambda captures nothing and takes the pointer as a parameter, since parameters are
        // kept in the coroutine's frame while captures would go away with the temporary lambda.
        // The controller may be destroyed during an await, so the pointer is tested again before
        // fetchNodes(), which starts only after fetchUserInfo() has finished.
        detachTask(
            [](QPointer<HomeController> controller) -> QCoro::Task<void> {
                if (!controller) co_return;
                co_await controller->fetchUserInfo();
                if (!controller) co_return;
                co_await controller->fetchNodes();
            }(c),
            "retrieve nodes");
    });

    m_groupsLayout = new QVBoxLayout;
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(10);
    column->addLayout(m_groupsLayout);
    // Last, because refresh() uses the labels, buttons and layouts made above.
    refresh();
}

// Sets all texts again and then matches the groups to the map by position. If the first of three
// countries disappears, the first two widgets take over the remaining countries and the third is
// deleted. The title and the empty card are never shown together.
void NodeListSection::refresh() {
    const S s = S::current();
    m_title->setText(s.location());
    m_title->setAccessibleName(s.location());
    m_emptyText->setText(s.retrieveNode());
    m_emptyText->setAccessibleName(s.retrieveNode());
    m_emptyButton->setText(s.refresh());
    m_emptyButton->setAccessibleName(s.refresh());

    static const HomeController::NodeMap none;
    const auto& map = m_controller ? m_controller->nodeMap() : none;
    m_title->setVisible(!map.empty());
    m_empty->setVisible(map.empty());
    refreshLatencyButton();
    while (m_groups.size() > map.size()) {
        delete m_groups.back();
        m_groups.pop_back();
    }
    for (size_t i = 0; i < map.size(); ++i) {
        if (i == m_groups.size()) {
            auto* group = new CountryGroupItem(m_controller, this);
            m_groupsLayout->addWidget(group);
            m_groups.push_back(group);
        }
        m_groups[i]->setGroup(int(i), map[i].first, map[i].second,
                              m_controller && m_controller->isGroupExpanded(int(i)));
    }
}

// The label, the enabled state and the visibility all come from the controller's present state, so
// this can be called at any time. Without nodes the button is hidden, as there is nothing to
// measure.
void NodeListSection::refreshLatencyButton() {
    const S s = S::current();
    const bool running = m_controller && m_controller->latency() && m_controller->latency()->isRunning();
    const QString text = running ? s.latency_testing() : s.test_latency();
    m_latencyButton->setText(text);
    m_latencyButton->setAccessibleName(text);
    m_latencyButton->setEnabled(!running);
    m_latencyButton->setVisible(m_controller && !m_controller->nodeMap().empty());
}

void NodeListSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

// ---- favorites -----------------------------------------------------------------------------

FavoriteChip::FavoriteChip(HomeController* controller, QWidget* parent) : TapItem(parent), m_controller(controller) {
    setObjectName(QStringLiteral("favoriteChip"));
    setFixedHeight(40);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_controller) detachTask(m_controller->toggleConnect(m_node), "favorite tap");
    });
}

void FavoriteChip::setNode(const Node& node) {
    m_node = node;
    const QString name = node.name.value_or(QString());
    if (text() != name) setText(name);
    setAccessibleDescription(node.country.value_or(QString()));
    // The width depends on the name, so the layout has to ask for sizeHint() again.
    updateGeometry();
    update();
}

QSize FavoriteChip::sizeHint() const {
    const QFontMetrics fm(sized(this->font(), 13, QFont::DemiBold));
    // Has to agree with the offsets in paintEvent(): the text starts after 12 + flag + 8 and stops
    // 12 before the end, while 14 is reserved here. That leaves 2 px to spare at the preferred
    // width.
    return {12 + FlagImages::kRowSize.width() + 8 + fm.horizontalAdvance(text()) + 14, 40};
}

void FavoriteChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, kCard);
    p.fillPath(path, pressTint());
    p.setPen(QPen(kLine, 1));
    p.drawPath(path);
    const QSize fs = FlagImages::kRowSize;
    p.drawPixmap(12, (height() - fs.height()) / 2, FlagImages::pixmap(m_node.flag, fs, devicePixelRatioF()));
    p.setFont(sized(this->font(), 13, QFont::DemiBold));
    p.setPen(kText);
    p.drawText(QRect(12 + fs.width() + 8, 0, width() - 12 - fs.width() - 8 - 12, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
    paintFocusRing(p, r, r.height() / 2);
}

FavoritesSection::FavoritesSection(HomeController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("favorites"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("favoritesTitle"));
    m_title->setFont(sized(QFont(), 17, QFont::DemiBold));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, kText);
    m_title->setPalette(pal);
    column->addWidget(m_title);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFixedHeight(44);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has no parent at first; setWidget() below hands it to the scroll area, which then owns it.
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 2, 0, 2);
    m_stripLayout->setSpacing(8);
    // The stretch stays behind the chips and takes the spare width, so a short list keeps to the
    // left.
    m_stripLayout->addStretch(1);
    m_scroll->setWidget(m_strip);
    // Wheel events arrive at the viewport, not at the scroll area's frame, so the filter has to
    // sit there.
    m_scroll->viewport()->installEventFilter(this);
    column->addWidget(m_scroll);
    refresh();
}

void FavoritesSection::refresh() {
    const S s = S::current();
    m_title->setText(s.my_favorites());
    m_title->setAccessibleName(s.my_favorites());
    static const std::vector<Node> none;
    const auto& list = m_controller ? m_controller->favoriteList() : none;
    while (m_chips.size() > list.size()) {
        delete m_chips.back();
        m_chips.pop_back();
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == m_chips.size()) {
            auto* chip = new FavoriteChip(m_controller, m_strip);
            // Inserted at its index, not appended, to stay in front of the stretch: with two chips
            // the stretch is item 2, so the third chip takes that place and moves the stretch to
            // 3.
            m_stripLayout->insertWidget(int(i), chip);
            m_chips.push_back(chip);
        }
        m_chips[i]->setNode(list[i]);
    }
    // Hides the whole section, title included, while there are no favorites.
    setVisible(!list.empty());
}

void FavoritesSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

bool FavoritesSection::eventFilter(QObject* watched, QEvent* event) {
    // A vertical wheel over the row scrolls it sideways while it can, else the page.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        const int dy = we->angleDelta().y();
        // The bar is never shown but still keeps its range and value. A maximum of 0 means that
        // the chips fit. Turning up at the left end or down at the right end falls through to the
        // base class, so the page can scroll.
        if (bar->maximum() > 0 && dy != 0 && !(dy > 0 && bar->value() == 0)
            && !(dy < 0 && bar->value() == bar->maximum())) {
            // One usual wheel notch is 120 units, so it moves the row by 60 px, to the left when
            // turned up. setValue() keeps the result within the range.
            bar->setValue(bar->value() - dy / 2);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
