#pragma once
// The engine the host handed to the app's entry; process-wide for the app's services.

#include "engine/engine.h"

class AppEngine final {
public:
    static void attach(tressel::Engine* engine) { s_engine = engine; }
    static tressel::Engine* engine() { return s_engine; }
    static tressel::BinaryMessenger* messenger() { return s_engine ? s_engine->appMessenger() : nullptr; }
    static tressel::ServiceRegistry* services() { return s_engine ? &s_engine->services() : nullptr; }

private:
    static inline tressel::Engine* s_engine = nullptr;
};
