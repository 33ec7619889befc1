/*
 * Runs the refresh cycle as a small state machine that signals only real changes of state.
 */
#include "common_widgets/refresh_controller.h"

void RefreshController::requestRefresh() {
    if (m_disposed || m_state == State::refreshing) return;
    // The state changes before the owner is asked, so an owner that finishes at once still finds a
    // running refresh to complete.
    setState(State::refreshing);
    Q_EMIT refreshRequested();
}

void RefreshController::refreshCompleted(bool success) {
    if (m_state != State::refreshing) return;
    m_lastUpdated = QDateTime::currentDateTime();
    setState(success ? State::completed : State::failed);
}

void RefreshController::reset() {
    if (m_state == State::refreshing) return;
    setState(State::idle);
}

void RefreshController::dispose() {
    m_disposed = true;
}

void RefreshController::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    Q_EMIT stateChanged(state);
}
