#pragma once
// Pieces the sign-in, registration and recovery pages share: the centred form column,
// text styles, and a throttled submit that runs a controller's flow.

#include "app/pages/login/login_flows.h"
#include "common_utils/utils/throttle.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace login {

// A column of at most maxWidth, centred in parent's width, inside a scroll area.
// Returns the column's layout; the scroll area is added to outer.
QVBoxLayout* centredColumn(QWidget* parent, QVBoxLayout* outer, int minWidth, int maxWidth);

QLabel* hintLabel(QWidget* parent, bool red = false);
QLabel* titleLabel(QWidget* parent, int pixelSize);
// A flat text button ("Forgot Password?"), named by its text.
QPushButton* textButton(QWidget* parent);
// The outlined secondary button ("Create Account").
QPushButton* outlineButton(QWidget* parent);
void setButtonText(QPushButton* button, const QString& text);

// Runs flow() of the controller at most once every 3 seconds (later taps are dropped);
// nothing once the controller is gone.
// flow may be a member of one of the controller's mixins.
template <class C, class Flow>
std::function<void()> submit(C* controller, Flow flow, const char* what) {
    QPointer<C> c(controller);
    return throttle([c, flow, what] {
        if (c) detach((c.data()->*flow)(), what);
    });
}

// Installs the keyboard-focus drop the controllers ask for (once per process).
void installUnfocus();

}  // namespace login
