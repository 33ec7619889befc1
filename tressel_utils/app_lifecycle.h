#pragma once
// The application's lifecycle as pages see it: resumed when the app is in front, paused when
// it is suspended. Follows QGuiApplication where there is one; the window code may also set it.

#include <QObject>

enum class AppLifecycleState { resumed, inactive, hidden, paused };

class AppLifecycle final : public QObject {
    Q_OBJECT
public:
    static AppLifecycle& instance();
    AppLifecycleState state() const { return m_state; }
    void setState(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(AppLifecycleState state);

private:
    AppLifecycle();
    AppLifecycleState m_state = AppLifecycleState::resumed;
};
