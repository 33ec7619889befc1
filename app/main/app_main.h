#pragma once
// The app library's entry: wires the engine's services into the app and runs start-up.

#include <QPointer>

namespace tressel {
class Engine;
}
class AppStartup;

class AppMain final {
public:
    // Starts the app on the engine; returns 0 once start-up is under way (it goes on
    // asynchronously on the UI thread).
    static int start(tressel::Engine* engine);
    // The running start-up (for its trace), null before start().
    static AppStartup* startup();

    AppMain() = delete;
};

extern "C" Q_DECL_EXPORT int tressel_app_main(tressel::Engine* engine);
