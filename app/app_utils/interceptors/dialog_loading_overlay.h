#pragma once
// The app's overlay service behind the pipeline's loading step. Header-only so that only the
// start-up code that installs it links the widgets.

#include "app/app_utils/interceptors/loading_interceptor.h"
#include "common_widgets/dialog_utils.h"

class DialogLoadingOverlay final : public LoadingDisplay {
public:
    void showLoading() override { DialogUtils::showLoading(); }
    bool anyOverlayShown() const override { return DialogUtils::overlayCount() > 0; }
    QCoro::Task<void> dismissLoading() override {
        DialogUtils::dismissLoading();
        co_return;
    }
};
