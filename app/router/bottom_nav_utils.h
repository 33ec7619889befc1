#pragma once
// Switching the page shell's tab from anywhere (the home and shop screens do).

#include <QPointer>
#include <QWidget>

#include <functional>

class BottomNavUtils final {
public:
    // Does nothing while there is no shell.
    static void jumpTo(int index);

    // The shell announces itself; it is forgotten when the widget goes.
    static void setShell(QWidget* shell, std::function<void(int)> jump);

    BottomNavUtils() = delete;
};
