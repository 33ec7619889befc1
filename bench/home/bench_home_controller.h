#pragma once
// A home controller for the benchmarks: no tray, and a screen layer that shows nothing and
// answers at once, so only the controller's and the view's own work is timed.

#include "app/pages/home/home_controller.h"
#include "app/pages/home/home_ui.h"

namespace benchhome {

inline HomeController* makeQuietController() {
    HomeController::Options o;
    o.desktop = false;
    HomeUi ui;
    ui.showToast = [](const QString&, std::function<void()> done) {
        if (done) done();
    };
    ui.showToastAndWait = [](QString) -> QCoro::Task<void> { co_return; };
    ui.showNewUserNotice = [] {};
    ui.push = [](const QString&, const QVariant&) {};
    ui.jumpTo = [](int) {};
    o.ui = ui;
    auto* c = new HomeController(std::move(o));
    c->onLifecycleChanged(LifecycleState::onPageInit);
    return c;
}

}  // namespace benchhome
