#pragma once
// What the home controller asks of the screen around it: toasts (some awaited until they
// close), the new-user notice, routes and the shell's tabs. The running app uses overlays,
// router and shell (standard()); controller tests record the calls instead.

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

struct HomeUi {
    // Shows a toast; onClosed runs once it has gone (also when it could not be shown).
    std::function<void(const QString& message, std::function<void()> onClosed)> showToast;
    // Shows a toast and completes when it has gone.
    std::function<QCoro::Task<void>(QString message)> showToastAndWait;
    // The modal notice of the first press after installation.
    std::function<void()> showNewUserNotice;
    std::function<void(const QString& location, const QVariant& arguments)> push;
    // Switches the page shell to a tab.
    std::function<void(int index)> jumpTo;

    static HomeUi standard();
};
