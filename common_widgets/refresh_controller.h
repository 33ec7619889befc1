#pragma once
// Drives one pull-to-refresh list: the view asks for a refresh (a pull past the mark, F5),
// the owner runs it and says when it has finished; the view draws the header from the state.

#include <QDateTime>
#include <QObject>

class RefreshController final : public QObject {
    Q_OBJECT
public:
    enum class State { idle, refreshing, completed, failed };
    Q_ENUM(State)

    using QObject::QObject;

    State state() const { return m_state; }
    bool isRefreshing() const { return m_state == State::refreshing; }
    // When the last refresh finished; invalid before the first.
    QDateTime lastUpdated() const { return m_lastUpdated; }
    bool isDisposed() const { return m_disposed; }

    // Ignored while one runs or once disposed; otherwise the state becomes refreshing and
    // refreshRequested() goes out.
    void requestRefresh();
    // Ends the running refresh.
    void refreshCompleted(bool success = true);
    // Back to idle (the view does it once the result has been shown).
    void reset();
    // No more requests; the view lets go of it.
    void dispose();

Q_SIGNALS:
    void refreshRequested();
    void stateChanged(RefreshController::State state);

private:
    void setState(State state);

    State m_state = State::idle;
    QDateTime m_lastUpdated;
    bool m_disposed = false;
};
