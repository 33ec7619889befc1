#include "app/pages/index/index_page.h"

#include "app/pages/index/index_controller.h"
#include "app/pages/index/index_tabs.h"
#include "app/pages/index/navigation_rail.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_providers.h"
#include "tressel_utils/widgets/page_view.h"

#include <QHBoxLayout>

IndexPage::IndexPage(IndexController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("indexPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new NavigationRail(this);
    row->addWidget(m_rail);
    m_pages = new PageView(
        IndexTabs::kCount, [](int index) { return IndexTabs::page(index)(index); }, this);
    m_pages->setObjectName(QStringLiteral("indexPages"));
    row->addWidget(m_pages, 1);

    connect(m_rail, &NavigationRail::destinationSelected, this, [this](int index) { m_pages->jumpToPage(index); });
    BottomNavUtils::setShell(this, [this](int index) { selectTab(index); });
    // The rail comes first in the keyboard order.
    setTabOrder(m_rail, m_pages);
    // Tab 0 is selected at start and its page starts like any page the rail jumps to.
    m_pages->announcePosition();
}

// The tab helper forgets the shell by itself when the widget goes.
IndexPage::~IndexPage() = default;

int IndexPage::currentIndex() const {
    return m_rail->selectedIndex();
}

void IndexPage::selectTab(int index) {
    if (index < 0 || index >= IndexTabs::kCount || index == currentIndex()) return;
    m_rail->setSelectedIndex(index);
    m_pages->jumpToPage(index);
}

void IndexPage::provideRoute() {
    RouteProviders::provide(std::make_shared<CommonStateRoute<IndexController>>(
        QStringLiteral("/"), [](QWidget*, const RouterState&) { return new IndexController; },
        [](IndexController* c) { return new IndexPage(c); }));
}
