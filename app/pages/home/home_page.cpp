#include "app/pages/home/home_page.h"

#include "app/pages/home/home_view.h"
#include "app/pages/index/index_tabs.h"

namespace {
std::function<HomeController*()>& factory() {
    static std::function<HomeController*()> f;
    return f;
}
}  // namespace

HomePage::HomePage(std::optional<int> pageIndex, QWidget* parent)
    : BasePageState<HomeController>(parent), m_pageIndex(pageIndex) {
    setObjectName(QStringLiteral("homePage"));
}

void HomePage::registerTab(std::function<PullToRefreshTexts()> texts) {
    if (texts) PullToRefreshArea::setTextsProvider(std::move(texts));
    IndexTabs::setPage(IndexTabs::kHome, [](int index) { return new HomePage(index); });
}

void HomePage::setControllerFactory(std::function<HomeController*()> f) {
    factory() = std::move(f);
}

HomeController* HomePage::createController() {
    if (factory()) return factory()();
    return new HomeController;
}

QWidget* HomePage::providerStateBuild(HomeController* controller) {
    m_view = new HomeView(controller);
    return m_view;
}
