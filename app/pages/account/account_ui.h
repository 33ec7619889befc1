#pragma once
// What the account controllers ask of the screen around them: navigation, the shell's tabs,
// the deletion dialog and a toast that can be waited for. The running app uses router,
// shell and overlays (standard()); controller tests record the calls instead. Plain toasts
// go through ToastPresenter, like those of the input checks.

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

struct AccountUi {
    std::function<void(const QString& location, const QVariant& arguments)> push;
    // Replaces the top page (a submitted form gives way to its result).
    std::function<void(const QString& location, const QVariant& arguments)> replace;
    // Replaces the whole stack.
    std::function<void(const QString& location)> go;
    std::function<bool()> canPop;
    std::function<void()> pop;
    std::function<void()> popToRoot;
    // Switches the page shell to a tab.
    std::function<void(int index)> jumpTo;
    // The deletion confirmation: true for "Continue".
    std::function<QCoro::Task<bool>()> confirmDeletion;
    // Shows a toast and completes when it has gone.
    std::function<QCoro::Task<void>(QString message)> showToastAndWait;
    // Takes keyboard focus away from the form's fields.
    std::function<void()> clearFocus;

    static AccountUi standard();
};

class ConnectionService;

// The tunnel as account deletion needs it: stop it, and ask whether it still runs.
struct AccountConnection {
    // Stops the tunnel; a host error is shown and reported with its coded error.
    std::function<QCoro::Task<void>()> stop;
    // Whether the host's tunnel runs.
    std::function<QCoro::Task<bool>()> isRunning;

    // Over the app's connection service: its disconnect (a host refusal is E3008) and its
    // status query. A service gone by then is treated as a tunnel that is down.
    static AccountConnection over(ConnectionService* connection);
};
