/*
 * Holds back work until the first frame is on screen. After hold(), whenShown() queues its
 * callbacks; release() then watches the view for a paint and starts a timer, and whichever fires
 * first leads to markShown(), which runs the queue.
 */
#include "tressel_utils/first_frame.h"

#include <QEvent>

FirstFrame& FirstFrame::instance() {
    static FirstFrame* frame = new FirstFrame;  // lives for the process
    return *frame;
}

void FirstFrame::hold() {
    m_held = true;
    m_queued = false;
}

void FirstFrame::release(QObject* view) {
    if (!m_held) return;
    if (!view) {
        markShown();
        return;
    }
    m_view = view;
    view->installEventFilter(this);
    if (!m_limit) {
        m_limit = new QTimer(this);
        m_limit->setSingleShot(true);
        connect(m_limit, &QTimer::timeout, this, &FirstFrame::markShown);
    }
    m_limit->start(kLimit);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    // m_queued lets only one paint queue markShown(), however many follow before it runs.
    if (watched == m_view && event->type() == QEvent::Paint && m_held && !m_queued) {
        // After this paint has reached the screen, not in the middle of it.
        m_queued = true;
        QMetaObject::invokeMethod(this, &FirstFrame::markShown, Qt::QueuedConnection);
    }
    // The event is only observed; returning true would keep the view from painting.
    return false;
}

void FirstFrame::markShown() {
    if (!m_held) return;
    m_held = false;
    m_queued = false;
    if (m_limit) m_limit->stop();
    if (m_view) m_view->removeEventFilter(this);
    m_view = nullptr;
    // Work handed in by the work that runs here waits for nothing.
    std::vector<Pending> pending;
    // Since m_held is already false, a callback that calls whenShown() runs its work directly, and
    // the swap keeps this loop's list from changing under it.
    pending.swap(m_pending);
    for (Pending& p : pending) {
        if (p.hadContext && !p.context) continue;
        if (p.fn) p.fn();
    }
    Q_EMIT shown();
}

void FirstFrame::whenShown(QObject* context, std::function<void()> fn) {
    if (!fn) return;
    if (!m_held) {
        fn();
        return;
    }
    m_pending.push_back({context, context != nullptr, std::move(fn)});
}

void FirstFrame::resetForTesting() {
    m_held = false;
    m_queued = false;
    if (m_limit) m_limit->stop();
    if (m_view) m_view->removeEventFilter(this);
    m_view = nullptr;
    m_pending.clear();
}
