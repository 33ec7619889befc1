#pragma once
// Runs a coroutine to completion from a test body, spinning the event loop meanwhile.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace testsupport {

template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    std::optional<T> out;
    bool done = false;
    task.then([&](T value) {
        out = std::move(value);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish in time";
        std::abort();  // the task still refers to this frame; nothing sane is left to do
    }
    return std::move(*out);
}

inline void runTask(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    bool done = false;
    task.then([&] { done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish in time";
        std::abort();
    }
}

// Lets queued work (fire-and-forget tasks, persistence) run for a while.
inline void spin(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Spins until pred() holds or the limit passes; returns pred().
template <class Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return pred();
}

}  // namespace testsupport
