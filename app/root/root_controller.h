#pragma once
// The app-wide controller above the router, created once by the root view.

#include "tressel_utils/base_controller.h"

class RootController final : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
    // Logs "first_open" on the first start after installation.
    void onPageInit() override;
};
