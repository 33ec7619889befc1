/*
 * Draws the shop tab: one scrolling page for each group under a tab bar, and a bottom bar with the
 * discount and buy buttons. Rows are built from the controller's lists and rebuilt when the
 * group's list id is notified; clicks go back to the controller, which changes the selection and
 * notifies again. Texts are set in AppLocale::bind callbacks, so they can follow the language.
 * m_controller is tested before use, since a view may be without one.
 */
#include "app/pages/shop/shop_view.h"

#include "app/pages/shop/shop_controller.h"
#include "app/pages/shop/widgets/product_cell.h"
#include "app/widgets/tab_pages.h"
#include "app/widgets/terms_line.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/primary_button.h"
#include "common_widgets/pull_to_refresh.h"
#include "common_widgets/refresh_controller.h"
#include "tressel_utils/widgets/selector_ids.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QVBoxLayout>

namespace {

constexpr QColor kPage{0xF5, 0xF7, 0xFA};
constexpr QColor kText{0x1C, 0x39, 0x57};
constexpr QColor kMuted{0x8A, 0x94, 0xA6};

QLabel* text(QWidget* parent, int px, QColor color, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // plan names and prices come from the service
    QFont f = l->font();
    // Sizes are in pixels, so they do not vary with the screen's font resolution as point sizes
    // would.
    f.setPixelSize(px);
    if (bold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(true);
    return l;
}

// "One membership for all platforms / Connect anytime, anywhere" and the like.
QWidget* descriptionRow(const QString& mark, const QString& titleKey, const QString& subKey, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(12);
    auto* icon = text(row, 20, QColor(0x2F, 0x6B, 0xFF), true);
    icon->setText(mark);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    line->addWidget(icon);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* title = text(row, 15, kText, true);
    auto* sub = text(row, 13, kMuted);
    words->addWidget(title);
    words->addWidget(sub);
    // The stretch gives the words all the width left beside the fixed icon column, which keeps the
    // titles of both rows aligned.
    line->addLayout(words, 1);
    // The labels get their text nowhere else. They are children of row, the object the callback is
    // bound to.
    AppLocale::bind(row, [title, sub, titleKey, subKey] {
        const S s = S::current();
        title->setText(s.text(titleKey));
        sub->setText(s.text(subKey));
    });
    return row;
}

QPushButton* linkButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    // The flat style has no border, so the underline is what shows keyboard focus.
    b->setStyleSheet(QStringLiteral("QPushButton{color:#2F6BFF;border:none;padding:2px;font-size:13px;}"
                                    "QPushButton:focus{text-decoration:underline;}"));
    return b;
}

}  // namespace

// ---- one group ----

ShopGroupPage::ShopGroupPage(ShopController* controller, GroupType group, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_group(group) {
    // ShopView::groupPage finds the page by this name; a change here must be made there too.
    setObjectName(group == GroupType::standard ? QStringLiteral("shopStandard") : QStringLiteral("shopLite"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_area = new PullToRefreshArea(this);
    m_refresh = new RefreshController(this);
    m_area->setRefreshController(m_refresh);
    connect(m_refresh, &RefreshController::refreshRequested, this, [this] { runRefresh(); });
    column->addWidget(m_area);

    // Made without a parent: it is filled first and handed to the scroll area at the end of the
    // constructor.
    auto* body = new QWidget;
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, kPage);
    body->setPalette(pal);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(20, 12, 20, 16);
    list->setSpacing(10);
    list->addWidget(descriptionRow(QStringLiteral("◎"), QStringLiteral("one_membership"),
                                   QStringLiteral("connect_anywhere"), body));
    list->addWidget(descriptionRow(QStringLiteral("⚡"), QStringLiteral("fast_nodes"), QStringLiteral("protect_privacy"),
                                   body));

    auto* links = new QHBoxLayout;
    links->setSpacing(4);
    auto* privacy = linkButton(body);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    auto* terms = linkButton(body);
    terms->setObjectName(QStringLiteral("termsLink"));
    connect(privacy, &QPushButton::clicked, this, [] { UrlUtil::openUrl(TermsLine::privacyUrl()); });
    connect(terms, &QPushButton::clicked, this, [] { UrlUtil::openUrl(TermsLine::termsUrl()); });
    links->addWidget(privacy);
    links->addWidget(terms);
    links->addStretch();
    list->addLayout(links);
    AppLocale::bind(body, [privacy, terms] {
        const S s = S::current();
        for (auto [b, t] : {std::pair{privacy, s.privacyPolicy()}, std::pair{terms, s.user_agreement()}}) {
            b->setText(QStringLiteral("《") + t + QStringLiteral("》"));
            b->setAccessibleName(b->text());
        }
    });

    const QString id =
        group == GroupType::standard ? ShopController::kUpdateStandardList : ShopController::kUpdateLiteList;
    // The page listens to its own group's id only, so a selection in one group does not rebuild
    // the rows of the other.
    m_rows = new SelectorIds(
        controller, {id}, [this](QWidget* previous) { return buildRows(previous); }, body);
    list->addWidget(m_rows);
    list->addStretch();
    m_area->setWidget(body);
    // Lets the body follow the width of the area, so that wrapped labels can reflow.
    m_area->setWidgetResizable(true);
}

// Builds a new set of rows for every notification instead of updating the old one. The previous
// box is deleted here, with its cells and their connections; on a first build without one,
// deleting null does nothing.
QWidget* ShopGroupPage::buildRows(QWidget* previous) {
    delete previous;
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(10);
    // The old label was a child of the box just deleted, so the pointer is cleared before any
    // return below.
    m_empty = nullptr;
    if (!m_controller) return box;
    const bool standard = m_group == GroupType::standard;
    const auto& list = standard ? m_controller->standardList() : m_controller->liteList();
    // An index kept from a longer list may match no row; then no cell is drawn as selected, in
    // line with planAtSelection giving none.
    const int selected = standard ? m_controller->standardIndex() : m_controller->liteIndex();
    if (list.empty()) {
        m_empty = text(box, 14, kMuted);
        m_empty->setObjectName(QStringLiteral("shopEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setMinimumHeight(120);
        // An empty list can mean that the plans are still on their way or that there are none; the
        // loading flag decides at the moment the rows are built.
        const QString t = m_controller->isLoading() ? S::current().loading() : S::current().no_plans();
        m_empty->setText(t);
        m_empty->setAccessibleName(t);
        rows->addWidget(m_empty);
        return box;
    }
    QWidget* before = nullptr;
    for (int i = 0; i < int(list.size()); ++i) {
        auto* cell = new ProductCell(list[size_t(i)], i == selected, box);
        QPointer<ShopController> c = m_controller;
        // The row number is captured by value and stays valid because a replaced list brings new
        // rows. With box as context the connection ends with this set of rows.
        connect(cell, &ProductCell::clicked, box, [c, standard, i] {
            if (!c) return;
            if (standard) c->onStandardSelectItem(i);
            else c->onLiteSelectItem(i);
        });
        rows->addWidget(cell);
        // Chains the cells so that the Tab key follows the order of the list; the first cell has
        // no predecessor.
        if (before) QWidget::setTabOrder(before, cell);
        before = cell;
    }
    return box;
}

QList<QWidget*> ShopGroupPage::cells() const {
    QList<QWidget*> out;
    if (!m_rows || !m_rows->child()) return out;
    // Only direct children of the current box count. The empty-list label is not a ProductCell, so
    // an empty list of plans gives an empty result.
    for (auto* c : m_rows->child()->findChildren<ProductCell*>(Qt::FindDirectChildrenOnly)) out << c;
    return out;
}

QCoro::Task<void> ShopGroupPage::runRefresh() {
    QPointer<ShopGroupPage> self(this);
    if (!m_controller) co_return;
    co_await m_controller->refresh();
    // The page can be destroyed while the plans load, and m_refresh, its child, would be gone with
    // it.
    if (!self) co_return;
    m_refresh->refreshCompleted(true);
}

// ---- the tab ----

ShopView::ShopView(ShopController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("shopView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The order is fixed in several places: Standard is 0 and Lite is 1 in the titles, in
    // groupPage and in the controller's currentTabIndex.
    QList<QWidget*> pages{new ShopGroupPage(controller, GroupType::standard),
                          new ShopGroupPage(controller, GroupType::lite)};
    m_tabs = new TabPages({QString(), QString()}, pages, this);
    column->addWidget(m_tabs, 1);
    // A tap only turns the page. The controller learns of it through currentChanged below, the one
    // path for a change of tab.
    connect(m_tabs, &TabPages::tabTapped, this, [this](int index) { m_tabs->setCurrentIndex(index); });
    connect(m_tabs, &TabPages::currentChanged, this, [this](int index) {
        if (m_controller && (index == 0 || index == 1)) m_controller->onTabChanged(index);
    });

    // The "Hot" badge rides on the Standard title; placed whenever the bar is laid out.
    m_hot = new QLabel(m_tabs);
    // The badge lies over the tab button; without this attribute it would take the clicks meant
    // for the tab.
    m_hot->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badge is in no layout and must be moved by hand whenever the bar changes. The filter is
    // installed after m_hot exists because placeBadge uses it.
    m_tabs->tabBar()->installEventFilter(this);
    m_hot->setObjectName(QStringLiteral("shopTag"));
    m_hot->setStyleSheet(QStringLiteral("background:#FF8A00;color:white;border-radius:7px;padding:0 5px;font-size:10px;"));

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("shopBottomBar"));
    bar->setAutoFillBackground(true);
    QPalette bp = bar->palette();
    bp.setColor(QPalette::Window, Qt::white);
    bar->setPalette(bp);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    m_discount = new QPushButton(bar);
    m_discount->setObjectName(QStringLiteral("discountBuy"));
    m_discount->setFocusPolicy(Qt::StrongFocus);
    m_discount->setCursor(Qt::PointingHandCursor);
    m_discount->setMinimumHeight(44);
    m_discount->setStyleSheet(QStringLiteral(
        "QPushButton{background:white;color:#2F6BFF;border:1px solid #2F6BFF;border-radius:8px;font-size:15px;"
        "font-weight:600;}QPushButton:focus{border:2px solid #1E4FD0;}QPushButton:hover{background:#F4F7FF;}"));
    auto* buy = new PrimaryButton(QString(), bar);
    buy->setObjectName(QStringLiteral("buy"));
    m_buy = buy;
    row->addWidget(m_discount, 1);
    row->addWidget(buy, 1);
    column->addWidget(bar);

    // The flow's task is dropped and runs on by itself; the controller's own guards cover the case
    // that it is destroyed meanwhile.
    connect(m_discount, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->discountBuyAction();
    });
    connect(buy, &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->buyProduct();
    });

    AppLocale::bind(this, [this, buy] {
        const S s = S::current();
        m_tabs->setTitles({s.tagStandard(), s.tagLite()});
        m_hot->setText(s.shopTag());
        m_hot->adjustSize();
        // Comes after the titles and adjustSize, because the position depends on the width of the
        // first title and on that of the badge.
        placeBadge();
        m_discount->setText(s.discount_buy());
        m_discount->setAccessibleName(s.discount_buy());
        buy->setText(s.buy());
        buy->setAccessibleName(s.buy());
    });
    // Opens on the controller's current group, so a new view on a controller already in use does
    // not fall back to the first tab.
    if (controller) m_tabs->setCurrentIndex(controller->currentTabIndex());
}

// Widens the first tab to make room and puts the badge 2 pixels behind its centred title. With a
// title 60 wide and a badge 30 wide the minimum is 126; at that width the title ends at 93 and the
// badge covers 95 to 125. The new minimum can cause another layout, which calls this again through
// the event filter; the same value then changes nothing, so it settles.
void ShopView::placeBadge() {
    QPushButton* b = m_tabs->tabBar()->button(0);
    if (!b) return;
    const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
    b->setMinimumWidth(textWidth + m_hot->width() + 36);
    const QPoint at = b->mapTo(m_tabs, QPoint((b->width() + textWidth) / 2 + 2, 2));
    m_hot->move(at);
    // The badge and the tab bar share m_tabs, so the badge must be raised to stay on top.
    m_hot->raise();
    m_hot->show();
}

bool ShopView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabs->tabBar() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        placeBadge();
    }
    // The event is only observed: passing it on lets the tab bar still handle it.
    return QWidget::eventFilter(watched, event);
}

// Any index other than 0 gives the Lite page. The lookup relies on the object names set in the
// ShopGroupPage constructor.
ShopGroupPage* ShopView::groupPage(int index) const {
    return qobject_cast<ShopGroupPage*>(m_tabs->pageView()->findChild<ShopGroupPage*>(
        index == 0 ? QStringLiteral("shopStandard") : QStringLiteral("shopLite")));
}
