#pragma once
// Short messages from code that has no widgets at hand. The overlay layer installs the real
// presenter at start-up; until then messages only go to the trace.

#include <QString>

#include <functional>

class ToastPresenter final {
public:
    ToastPresenter() = delete;
    static void show(const QString& message);
    // Empty restores the trace-only default.
    static void install(std::function<void(const QString&)> presenter);
};
