#include "app/pages/home/home_ui.h"

#include "app/pages/home/widgets/new_user_notice.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_utils.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// The toast DialogUtils has just put up, if any window could show it.
QPointer<ToastOverlay> latestToast(const QString& message) {
    QWidget* host = DialogUtils::hostWindow();
    if (!host) return nullptr;
    const auto toasts = host->findChildren<ToastOverlay*>(Qt::FindDirectChildrenOnly);
    for (auto it = toasts.crbegin(); it != toasts.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->message() == message) return *it;
    }
    return nullptr;
}

}  // namespace

HomeUi HomeUi::standard() {
    HomeUi ui;
    ui.showToast = [](const QString& message, std::function<void()> onClosed) {
        DialogUtils::showToast(message);
        QPointer<ToastOverlay> toast = latestToast(message);
        if (!onClosed) return;
        if (!toast) {
            onClosed();
            return;
        }
        QObject::connect(toast, &Overlay::dismissed, toast, [fn = std::move(onClosed)] { fn(); });
    };
    ui.showToastAndWait = [](QString message) -> QCoro::Task<void> {
        DialogUtils::showToast(message);
        QPointer<ToastOverlay> toast = latestToast(message);
        if (!toast) co_return;
        // The toast closes itself; the limit guards against one that is torn down silently.
        // The wait is tied to a timer of our own: a wait tied to the toast would never
        // end if the toast were deleted without its signal.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(DialogUtils::kDefaultToastMs + 2000);
        const auto end = [&wait] { wait.start(0); };
        QObject::connect(toast, &Overlay::dismissed, &wait, end);
        QObject::connect(toast, &QObject::destroyed, &wait, end);
        co_await wait;
    };
    ui.showNewUserNotice = [] { DialogUtils::showDialog(new NewUserNotice); };
    ui.push = [](const QString& location, const QVariant& arguments) { RouteUtils::push(location, arguments); };
    ui.jumpTo = [](int index) { BottomNavUtils::jumpTo(index); };
    return ui;
}
