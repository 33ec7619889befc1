#pragma once
// Coroutines started from event handlers, signals and lifecycle hooks, which cannot await
// them: they run on by themselves, and what they throw is logged (category "velunar.task")
// instead of vanishing or reaching the event loop. `what` names the task in that line.

#include <QCoroTask>

void detachTask(QCoro::Task<void> task, const char* what);
