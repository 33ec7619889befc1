#pragma once
// Coroutines started from event handlers and lifecycle hooks, which cannot await them: they
// run on by themselves, and what they throw ends in the trace instead of the event loop.

#include <QCoroTask>

namespace home {

void detach(QCoro::Task<void> task, const char* what);

}  // namespace home
