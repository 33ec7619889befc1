/*
 * Lays out the home screen: title bar and banner on top, below them a scrolling list with the
 * connect bar floating over it. Each part except the bar sits in a SelectorIds holder tied to
 * controller ids, whose builder refreshes the existing widget or makes the first one. The
 * accessors reach through the holders to the current child. List and bar are placed by hand,
 * because they overlap inside one host widget.
 */
#include "app/pages/home/home_view.h"

#include "app/pages/home/home_controller.h"
#include "common_widgets/refresh_controller.h"
#include "app/pages/home/widgets/connect_bar.h"
#include "app/pages/home/widgets/header_card.h"
#include "app/pages/home/widgets/home_style.h"
#include "app/pages/home/widgets/node_list.h"
#include "common_widgets/pull_to_refresh.h"
#include "app/pages/home/widgets/title_bar.h"
#include "tressel_utils/widgets/selector_ids.h"

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// A part that follows some of the controller's ids and is updated in place.
template <class W>
SelectorIds* follow(HomeController* c, const QStringList& ids, QWidget* parent) {
    return new SelectorIds(
        c, ids,
        [c](QWidget* previous) -> QWidget* {
            // With no previous widget, or one of another type, the cast gives null and a new W is
            // built. Otherwise the same widget is kept, along with whatever state it holds.
            if (auto* w = qobject_cast<W*>(previous)) {
                w->refresh();
                return w;
            }
            return new W(c);
        },
        parent);
}

template <class W>
W* childOf(QWidget* holder) {
    // Null when the holder is not a SelectorIds or its child is not a W, so callers of the
    // accessors must check.
    auto* s = qobject_cast<SelectorIds*>(holder);
    return s ? qobject_cast<W*>(s->child()) : nullptr;
}

}  // namespace

HomeView::HomeView(HomeController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("homeView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, home_style::kPage);
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_titleHolder = follow<HomeTitleBar>(controller, {HomeController::kUpdateHeader}, this);
    column->addWidget(m_titleHolder);
    m_bannerHolder = follow<AnnouncementBanner>(controller, {HomeController::kUpdateAnnouncement}, this);
    column->addWidget(m_bannerHolder);

    m_listHost = new QWidget(this);
    m_listHost->installEventFilter(this);
    column->addWidget(m_listHost, 1);
    m_list = new PullToRefreshArea(m_listHost);
    m_list->setObjectName(QStringLiteral("homeList"));
    // Left unfilled, like the content widget below, so the page colour set on the view shows
    // through.
    m_list->viewport()->setAutoFillBackground(false);
    if (controller) m_list->setRefreshController(controller->refreshController());

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("homeListContent"));
    content->setAutoFillBackground(false);
    auto* items = new QVBoxLayout(content);
    // Room at the bottom so the floating bar never covers the last group.
    items->setContentsMargins(16, 16, 16, ConnectBar::kHeight + 32);
    // Sections bring their own top gap, so a hidden one leaves none.
    items->setSpacing(0);
    m_headerHolder = follow<HeaderSection>(controller, {HomeController::kUpdateHeader}, content);
    items->addWidget(m_headerHolder);
    m_favoritesHolder = follow<FavoritesSection>(controller, {HomeController::kFavoriteList}, content);
    items->addWidget(m_favoritesHolder);
    m_nodesHolder = follow<NodeListSection>(controller, {HomeController::kNodeMap}, content);
    items->addWidget(m_nodesHolder);
    items->addStretch(1);
    m_list->setWidget(content);

    // The bar is a sibling of the list and in no layout; raise() keeps it above the list, and
    // placeBar() gives both their geometry.
    m_bar = new ConnectBar(controller, m_listHost);
    m_bar->raise();

    // F5 and Ctrl+R refresh without a pull.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* shortcut = new QShortcut(key, this);
        // The keys work only while focus is in this view or one of its children.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_controller && m_controller->refreshController()) m_controller->refreshController()->requestRefresh();
        });
    }
    setTabOrder(m_list, m_bar);
}

HomeTitleBar* HomeView::titleBar() const {
    return childOf<HomeTitleBar>(m_titleHolder);
}
AnnouncementBanner* HomeView::banner() const {
    return childOf<AnnouncementBanner>(m_bannerHolder);
}
HeaderSection* HomeView::header() const {
    return childOf<HeaderSection>(m_headerHolder);
}
FavoritesSection* HomeView::favorites() const {
    return childOf<FavoritesSection>(m_favoritesHolder);
}
NodeListSection* HomeView::nodeList() const {
    return childOf<NodeListSection>(m_nodesHolder);
}

void HomeView::placeBar() {
    const QRect area = m_listHost->rect();
    m_list->setGeometry(area);
    const int side = 16;
    // In a host 400 wide the bar starts at x 16 and is 368 wide, ending 16 above the bottom edge.
    // Below a width of 32 the subtraction would go negative, so it is held at 0.
    m_bar->setGeometry(side, area.height() - ConnectBar::kHeight - side, std::max(0, area.width() - 2 * side),
                       ConnectBar::kHeight);
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    // The layout can resize the host while the view keeps its size, for instance when a part above
    // it changes height; resizeEvent() alone would miss that. The event is still passed on.
    if (watched == m_listHost && event->type() == QEvent::Resize) placeBar();
    return QWidget::eventFilter(watched, event);
}
