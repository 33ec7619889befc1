#pragma once
// Runs a coroutine to completion from a test body, spinning the event loop meanwhile. An
// exception thrown by the coroutine is rethrown here.

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>

namespace testsupport {

namespace detail {

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, bool* done) {
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline void wait(const bool& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    if (!done) {
        ADD_FAILURE() << "task did not finish in time";
        std::abort();  // the task still refers to this frame; nothing sane is left to do
    }
}

}  // namespace detail

template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::capture(std::move(task), &out, &error, &done);
    detail::wait(done, limit);
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*out);
}

inline void runTask(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoid(std::move(task), &error, &done);
    detail::wait(done, limit);
    if (error) {
        std::rethrow_exception(error);
    }
}

// Lets queued work (fire-and-forget tasks, persistence) run for a while.
inline void spin(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Spins until pred() holds or the limit passes; returns pred().
template <class Pred>
bool spinUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return pred();
}

}  // namespace testsupport
