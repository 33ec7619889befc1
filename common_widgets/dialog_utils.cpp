/*
 * Shows toasts, loading boxes and dialogs as child overlays of a host window and tracks the open
 * ones in a shared list, topmost last. Each show function finds the host, builds an overlay and
 * passes it to push(); the dismiss functions look the overlay up in that list. After
 * setHostWindow(), ToastPresenter messages take the same route.
 */
#include "common_widgets/dialog_utils.h"

#include "common_utils/utils/toast_presenter.h"
#include "common_widgets/overlay_widgets.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcOverlay, "velunar.overlay")

namespace {

QPointer<QWidget>& host() {
    static QPointer<QWidget> w;
    return w;
}

// Each access first drops overlays that are destroyed or hidden, so a dismissed one stops counting
// before its deferred deletion.
QList<QPointer<Overlay>>& stack() {
    static QList<QPointer<Overlay>> s;
    s.removeIf([](const QPointer<Overlay>& o) { return o.isNull() || o->isHidden(); });
    return s;
}

void push(Overlay* overlay) {
    // stack() must not run again between these two steps: an overlay is hidden until open() shows
    // it and would be pruned.
    stack().append(overlay);
    overlay->open();
}

}  // namespace

void DialogUtils::setHostWindow(QWidget* window) {
    host() = window;
    ToastPresenter::install([](const QString& message) { showToast(message); });
}

QWidget* DialogUtils::hostWindow() {
    if (host()) return host();
    if (QWidget* w = QApplication::activeWindow()) return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        if (w->isVisible() && !qobject_cast<Overlay*>(w)) return w;
    }
    return nullptr;
}

void DialogUtils::showToast(const QString& message, int displayMs) {
    if (message.isEmpty()) return;
    QWidget* w = hostWindow();
    if (!w) {
        qCInfo(lcOverlay) << "toast without a window:" << message;
        return;
    }
    // A new toast takes the place of the one showing.
    for (const auto& o : QList(stack())) {
        // The loop runs over a copy, since dismiss() emits a signal whose handlers may change the
        // list.
        if (o && o->kind() == Overlay::Kind::toast) o->dismiss();
    }
    push(new ToastOverlay(w, message, displayMs));
}

void DialogUtils::showLoading(bool dismissOnMaskClick, QWidget* customView) {
    QWidget* w = hostWindow();
    if (!w) {
        // The view is owned from the call on, so it is freed here when no overlay can take it.
        delete customView;
        return;
    }
    push(new LoadingOverlay(w, dismissOnMaskClick, customView));
}

void DialogUtils::dismiss() {
    auto& s = stack();
    if (!s.isEmpty()) s.last()->dismiss();
}

void DialogUtils::showDialog(QWidget* view, bool dismissOnMaskClick) {
    if (!view) return;
    QWidget* w = hostWindow();
    if (!w) {
        delete view;
        return;
    }
    push(new DialogOverlay(w, view, dismissOnMaskClick));
}

void DialogUtils::dismissLoading() {
    const auto& s = stack();
    for (auto it = s.crbegin(); it != s.crend(); ++it) {
        if (auto* loading = qobject_cast<LoadingOverlay*>(it->data())) {
            loading->dismiss();
            return;
        }
    }
}

int DialogUtils::overlayCount() {
    return int(stack().size());
}
