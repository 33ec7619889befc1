/*
 * Connects the account controllers to the running app by filling structs of std::function with
 * calls into the router, the bottom navigation, the dialogs and the connection service. The
 * functions that need a live service hold a guarded pointer; the rest call static functions and
 * hold nothing. Waiting for a toast means finding the overlay just shown and letting its end race
 * a timer.
 */
#include "app/pages/account/account_ui.h"

#include "app/app_utils/connection/connection_service.h"
#include "app/pages/account/account_widgets.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/route_utils.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/overlay_widgets.h"

#include <QApplication>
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
    // Children are listed with the latest added or raised last, so walking backwards finds the
    // newest toast when the same message is up twice.
    for (auto it = toasts.crbegin(); it != toasts.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->message() == message) return *it;
    }
    return nullptr;
}

QCoro::Task<void> toastAndWait(QString message) {
    DialogUtils::showToast(message);
    QPointer<ToastOverlay> toast = latestToast(message);
    // With no toast on screen the task completes at once and does not sit out the time limit.
    if (!toast) co_return;
    // Tied to a timer of our own, so a toast torn down without its signal cannot hold us.
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(DialogUtils::kDefaultToastMs + 2000);
    // Restarting at 0 ends the wait on the next pass of the event loop. The coroutine therefore
    // never resumes inside the toast's own signal, which may come from its destructor.
    const auto end = [&wait] { wait.start(0); };
    // The timer is the context object, so both connections vanish with it when the frame ends, and
    // the captured reference cannot be used afterwards.
    QObject::connect(toast, &Overlay::dismissed, &wait, end);
    QObject::connect(toast, &QObject::destroyed, &wait, end);
    co_await wait;
}

// Each task takes the service by value, so a page gone mid-await leaves nothing behind.
QCoro::Task<void> stopTunnel(QPointer<ConnectionService> connection) {
    if (connection) co_await connection->disconnect();
}

QCoro::Task<bool> tunnelRunning(QPointer<ConnectionService> connection) {
    if (!connection) co_return false;
    co_return co_await connection->isRunning();
}

}  // namespace

AccountConnection AccountConnection::over(ConnectionService* connection) {
    // Each function copies this guarded pointer, so the struct may outlive the service.
    const QPointer<ConnectionService> service(connection);
    AccountConnection c;
    c.stop = [service] { return stopTunnel(service); };
    c.isRunning = [service] { return tunnelRunning(service); };
    return c;
}

AccountUi AccountUi::standard() {
    AccountUi ui;
    ui.push = [](const QString& location, const QVariant& arguments) { RouteUtils::push(location, arguments); };
    ui.replace = [](const QString& location, const QVariant& arguments) { RouteUtils::replace(location, arguments); };
    ui.go = [](const QString& location) { RouteUtils::go(location); };
    ui.canPop = [] { return RouteUtils::canPop(); };
    ui.pop = [] { RouteUtils::pop(); };
    ui.popToRoot = [] { RouteUtils::popToRoot(); };
    ui.jumpTo = [](int index) { BottomNavUtils::jumpTo(index); };
    ui.confirmDeletion = [] { return DeleteAccountDialog::ask(); };
    ui.showToastAndWait = [](QString message) { return toastAndWait(std::move(message)); };
    ui.clearFocus = [] {
        // Acts on whichever widget of the app has the focus, and does nothing when none has.
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    };
    return ui;
}
