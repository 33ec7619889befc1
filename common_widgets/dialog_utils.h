#pragma once
// Short feedback drawn as overlays on the main window: toast, loading box and custom dialogs.

#include <QString>

class QWidget;

class DialogUtils final {
public:
    DialogUtils() = delete;

    static constexpr int kDefaultToastMs = 1000;

    // The window the overlays cover (without one, the active window). Also makes toasts of
    // widget-free code (ToastPresenter) show here.
    static void setHostWindow(QWidget* window);
    static QWidget* hostWindow();

    // Nothing for an empty message. A click on the mask closes it early.
    static void showToast(const QString& message, int displayMs = kDefaultToastMs);
    // A modal 70x70 box with a spinner, or with customView (the box takes ownership).
    static void showLoading(bool dismissOnMaskClick = true, QWidget* customView = nullptr);
    // Closes the topmost toast, loading box or dialog.
    static void dismiss();
    // Closes the topmost loading box, leaving toasts and dialogs above or below it alone: a
    // late reply must not close a dialog the user has just opened.
    static void dismissLoading();
    // A modal overlay around view (takes ownership). A click on the mask or Escape closes it
    // when dismissOnMaskClick is set.
    static void showDialog(QWidget* view, bool dismissOnMaskClick = true);

    // Open overlays, topmost last; for callers that need to know what is showing.
    static int overlayCount();
};
