#pragma once
// The home screen as the first tab of the page shell: creates the HomeController with the
// page (the shell keeps it for the whole run) and builds the HomeView around it.

#include "app/pages/home/home_controller.h"
#include "app/root/app_services.h"
#include "common_widgets/pull_to_refresh.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <functional>
#include <optional>

class HomeView;

class HomePage final : public BasePageState<HomeController> {
    Q_OBJECT
public:
    // `makeController` replaces the controller made from `services` (tests drive the page
    // with one of their own options).
    explicit HomePage(std::optional<int> pageIndex = 0, AppServices services = {}, QWidget* parent = nullptr,
                      std::function<HomeController*()> makeController = {});

    std::optional<int> pageIndex() const override { return m_pageIndex; }
    HomeView* view() const { return m_view; }

    // Hands the page to the shell as its first tab; its controller gets the app's services.
    // `texts` are the start-up's pull-to-refresh settings.
    static void registerTab(AppServices services, std::function<PullToRefreshTexts()> texts = {});

protected:
    HomeController* createController() override;
    QWidget* providerStateBuild(HomeController* controller) override;

private:
    std::optional<int> m_pageIndex;
    AppServices m_services;
    std::function<HomeController*()> m_makeController;
    HomeView* m_view = nullptr;
};
