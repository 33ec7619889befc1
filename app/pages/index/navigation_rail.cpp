/*
 * Builds a column of checkable buttons, one per IndexTabs entry, where the tab index is also the
 * button's place in m_buttons and its id in the group. A user's click passes through the group,
 * updates m_selected and emits destinationSelected; setSelectedIndex() makes the same change
 * silently. Labels and the rail's width are set together in retranslate(), and selected icons are
 * added as tabs are first checked.
 */
#include "app/pages/index/navigation_rail.h"

#include "app/pages/index/index_tabs.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "app_assets/theme_utils.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kRailWidth = 96;
constexpr int kIconSize = 24;
}  // namespace

NavigationRail::NavigationRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationRail"));
    setFixedWidth(kRailWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 20, 8, 20);
    column->setSpacing(6);
    m_group.setExclusive(true);

    // One sheet for all the buttons, parsed once.
    const AppThemeData theme = AppThemeData::light(LocaleUtils::instance().langType());
    // arg() fills both %1 marks with the theme colour. The 13px size and the 600 weight are
    // repeated in retranslate() for measuring, so change them together.
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; padding: 8px 4px; color: #6B7587;"
                                 " font-size: 13px; }"
                                 "QToolButton:hover { background: #F2F5F8; }"
                                 "QToolButton:checked { background: #E6ECF3; color: %1; font-weight: 600; }"
                                 "QToolButton:focus { border: 2px solid %1; }")
                      .arg(theme.primary.name()));
    for (int i = 0; i < IndexTabs::kCount; ++i) {
        const IndexTab& tab = IndexTabs::tabs()[size_t(i)];
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("tab_") + tab.labelKey);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(64);
        QIcon icon;
        // Only the Off state gets a picture here; the handler below takes an empty On state to
        // mean that the selected one is still to be drawn.
        icon.addPixmap(AppAssets::pixmap(tab.icon, QSize(kIconSize, kIconSize), devicePixelRatioF()), QIcon::Normal,
                       QIcon::Off);
        b->setIcon(icon);
        // The selected picture is drawn when the tab is first selected: at start only one is.
        connect(b, &QToolButton::toggled, this, [this, b, i](bool on) {
            if (on && b->icon().availableSizes(QIcon::Normal, QIcon::On).isEmpty()) addSelectedIcon(b, i);
        });
        b->installEventFilter(this);
        m_group.addButton(b, i);
        m_buttons << b;
        column->addWidget(b);
    }
    column->addStretch(1);
    // Comes after the toggled connections, so the first tab gets its selected picture through the
    // same handler. It matches m_selected, which starts at 0.
    m_buttons.value(0)->setChecked(true);

    connect(&m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicking the tab that is already selected still arrives here, and must not announce a
        // new destination.
        if (id == m_selected) return;
        m_selected = id;
        Q_EMIT destinationSelected(id);
    });
    AppLocale::bind(this, [this] { retranslate(); });
}

void NavigationRail::retranslate() {
    const S s = S::current();
    // Labels are always shown whole: the rail grows to the widest one (bold, as selected).
    QFont bold = font();
    // Measuring every label in the selected style keeps the rail from changing width as the
    // selection moves.
    bold.setPixelSize(13);
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QString label = s.text(IndexTabs::tabs()[size_t(i)].labelKey);
        m_buttons[i]->setText(label);
        m_buttons[i]->setAccessibleName(label);
        m_buttons[i]->setToolTip(label);
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    // The 44 covers the column margins (16) and the button padding (8) and leaves 20 spare. A
    // widest label of 50 gives 94, so the rail stays at 96; one of 70 makes it 114.
    setFixedWidth(std::max(kRailWidth, widest + 44));
}

QList<AppAssets::Wanted> NavigationRail::pictures(qreal devicePixelRatio) {
    QList<AppAssets::Wanted> out;
    const QSize size(kIconSize, kIconSize);
    for (const IndexTab& tab : IndexTabs::tabs()) out.append({tab.icon, size, devicePixelRatio});
    // The constructor checks the first tab, so its selected picture is needed at once; the others
    // wait for addSelectedIcon().
    if (!IndexTabs::tabs().empty()) out.append({IndexTabs::tabs().front().selectedIcon, size, devicePixelRatio});
    return out;
}

void NavigationRail::addSelectedIcon(QToolButton* button, int index) {
    const IndexTab& tab = IndexTabs::tabs()[size_t(index)];
    // icon() returns a copy, so the extended icon has to be set back on the button. The Off
    // picture stays in it.
    QIcon icon = button->icon();
    icon.addPixmap(AppAssets::pixmap(tab.selectedIcon, QSize(kIconSize, kIconSize), devicePixelRatioF()), QIcon::Normal,
                   QIcon::On);
    button->setIcon(icon);
}

void NavigationRail::setSelectedIndex(int index) {
    if (index < 0 || index >= m_buttons.size()) return;
    m_selected = index;
    // setChecked() fires toggled, which may add the picture, but not idClicked. The caller
    // therefore has to switch the page itself, as IndexPage::selectTab() does.
    m_buttons[index]->setChecked(true);
}

bool NavigationRail::eventFilter(QObject* watched, QEvent* event) {
    // Up and Down move between the tabs, as in any vertical tab list.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int at = m_buttons.indexOf(qobject_cast<QToolButton*>(watched));
        if (at >= 0 && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            const int next = key == Qt::Key_Up ? at - 1 : at + 1;
            // Only the focus moves; the tab is selected when the focused button is pressed.
            if (next >= 0 && next < m_buttons.size()) m_buttons[next]->setFocus(Qt::TabFocusReason);
            // The key is consumed at both ends too: Up on the first tab stays there, and the
            // button's own arrow handling never runs.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NavigationRail::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0xE6, 0xE9, 0xEE));
    // A one-pixel line in the last column, x = 95 at the minimum width, separates the rail from
    // the pages.
    painter.drawLine(width() - 1, 0, width() - 1, height());
}
