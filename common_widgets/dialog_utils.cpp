#include "common_widgets/dialog_utils.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget>& host() {
    static QPointer<QWidget> w;
    return w;
}
}  // namespace

void DialogUtils::setHostWindow(QWidget* window) { host() = window; }
QWidget* DialogUtils::hostWindow() { return host() ? host().data() : QApplication::activeWindow(); }
void DialogUtils::showToast(const QString&, int) {}
void DialogUtils::showLoading(bool, QWidget* customView) { delete customView; }
void DialogUtils::dismiss() {}
void DialogUtils::showDialog(QWidget* view, bool) { delete view; }
int DialogUtils::overlayCount() { return 0; }
