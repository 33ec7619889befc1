/*
 * Translates Qt's application states into AppLifecycleState and announces changes. Qt's signal and
 * outside callers both go through setState(), so they share one stored state and one duplicate
 * check.
 */
#include "tressel_utils/app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle* s = new AppLifecycle;  // lives for the process
    return *s;
}

AppLifecycle::AppLifecycle() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application nothing is connected, and the state stays resumed until someone
    // calls setState().
    if (!app) return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationActive:
            setState(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            setState(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            setState(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            setState(AppLifecycleState::paused);
            break;
        }
    });
}

void AppLifecycle::setState(AppLifecycleState state) {
    if (state == m_state) return;
    // Stored before the signal, so a listener that calls state() already reads the new value.
    m_state = state;
    Q_EMIT stateChanged(state);
}
