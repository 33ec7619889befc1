/*
 * Registers the home page with the shell's tabs and supplies its two halves: a controller wired to
 * the app's connection and latency, and the view built around that controller.
 */
#include "app/pages/home/home_page.h"

#include "app/pages/home/home_view.h"
#include "app/pages/index/index_tabs.h"

HomePage::HomePage(std::optional<int> pageIndex, AppServices services, QWidget* parent,
                   std::function<HomeController*()> makeController)
    : BasePageState<HomeController>(parent),
      m_pageIndex(pageIndex),
      m_services(services),
      m_makeController(std::move(makeController)) {
    setObjectName(QStringLiteral("homePage"));
}

void HomePage::registerTab(AppServices services, std::function<PullToRefreshTexts()> texts) {
    if (texts) PullToRefreshArea::setTextsProvider(std::move(texts));
    // The services are captured by value, since the factory can run after registerTab() has
    // returned.
    IndexTabs::setPage(IndexTabs::kHome, [services](int index) { return new HomePage(index, services); });
}

HomeController* HomePage::createController() {
    // A supplied factory wins; the stored services are then not passed on here.
    if (m_makeController) return m_makeController();
    HomeController::Options options;
    options.connection = m_services.connection;
    options.latency = m_services.latency;
    return new HomeController(std::move(options));
}

QWidget* HomePage::providerStateBuild(HomeController* controller) {
    m_view = new HomeView(controller);
    return m_view;
}
