#pragma once
// Screen tests: let posted work, the frame scheduler's deferred paints and deleteLater run,
// and wait for a condition while doing so.

#include "tests/support/run_task.h"
#include "tressel_utils/frame_scheduler.h"

#include <QApplication>

#include <chrono>
#include <functional>

namespace testsupport {

inline void settleUi(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        FrameScheduler::instance().flush();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Settles `roundsPerLook` times before each look at `pred`, until it holds or `limit` passes.
inline bool waitForUi(const std::function<bool()>& pred, std::chrono::milliseconds limit, int roundsPerLook) {
    return spinUntil(
        [&] {
            settleUi(roundsPerLook);
            return pred();
        },
        limit);
}

}  // namespace testsupport
