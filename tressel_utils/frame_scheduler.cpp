#include "tressel_utils/frame_scheduler.h"

#include <QTimer>

FrameScheduler& FrameScheduler::instance() {
    static FrameScheduler* s = new FrameScheduler;  // lives for the process, like the event loop
    return *s;
}

void FrameScheduler::addBuildCallback(QObject* owner, std::function<void()> fn) {
    m_build.push_back({owner, std::move(fn)});
    if (!m_building) scheduleFrame();
}

void FrameScheduler::addPostFrameCallback(QObject* owner, std::function<void()> fn) {
    m_postFrame.push_back({owner, std::move(fn)});
    if (!m_building) scheduleFrame();
}

void FrameScheduler::scheduleFrame() {
    if (m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled) runFrame();
    });
}

void FrameScheduler::flush() {
    if (m_scheduled && !m_building) runFrame();
}

void FrameScheduler::runFrame() {
    m_scheduled = false;
    ++m_frames;
    m_building = true;
    // Build work may add more build work; it belongs to this frame.
    for (std::size_t i = 0; i < m_build.size(); ++i) {
        Callback cb = std::move(m_build[i]);
        if (cb.owner && cb.fn) cb.fn();
    }
    m_build.clear();
    m_building = false;

    // Post-frame callbacks added from here on belong to the next frame.
    std::vector<Callback> post = std::exchange(m_postFrame, {});
    for (auto& cb : post) {
        if (cb.owner && cb.fn) cb.fn();
    }
    Q_EMIT frameDone();
}
