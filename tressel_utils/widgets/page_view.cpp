/*
 * Lays pages side by side and moves them past a window one page wide. Jumps, animation steps and
 * drags all end in moveTo, which clamps the position, has layoutPages build and place what is in
 * view, then publishes the position, at once or after the next frame if a page was just built.
 * Lifecycle observers inside the pages listen to that signal to start and stop.
 */
#include "tressel_utils/widgets/page_view.h"

#include "tressel_utils/frame_scheduler.h"

#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>

PageView::PageView(QWidget* parent) : QWidget(parent) {}

PageView::PageView(int count, PageBuilder builder, QWidget* parent) : QWidget(parent) {
    setPages(count, std::move(builder));
}

void PageView::setPages(int count, PageBuilder builder) {
    for (auto& p : m_pages) delete p.data();
    // A negative count gives no pages. The position goes back to 0 below without a scrollUpdated
    // signal.
    m_pages.assign(std::max(0, count), nullptr);
    m_builder = std::move(builder);
    m_position = 0.0;
    m_lastCurrent = 0;
    layoutPages();
}

int PageView::currentPage() const {
    return int(std::lround(m_position));
}

QWidget* PageView::pageWidget(int index) const {
    return index >= 0 && index < count() ? m_pages[std::size_t(index)].data() : nullptr;
}

void PageView::jumpToPage(int index) {
    if (index < 0 || index >= count()) return;
    if (m_animation) m_animation->stop();
    moveTo(index);
}

void PageView::animateToPage(int index, int durationMs) {
    if (index < 0 || index >= count()) return;
    if (m_animation) m_animation->stop();
    if (durationMs <= 0) {
        moveTo(index);
        return;
    }
    auto* anim = new QVariantAnimation(this);
    // Starts from the present, possibly fractional position, so replacing one running animation
    // with another does not make the pages jump.
    anim->setStartValue(m_position);
    anim->setEndValue(double(index));
    anim->setDuration(durationMs);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { moveTo(v.toDouble()); });
    m_animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageView::setPosition(double page) {
    if (m_animation) m_animation->stop();
    moveTo(page);
}

void PageView::moveTo(double page) {
    // With no pages the upper bound below would be -1, which std::clamp does not allow with a
    // lower bound of 0, and a NaN would stay in m_position.
    if (count() == 0 || !std::isfinite(page)) return;
    page = std::clamp(page, 0.0, double(count() - 1));
    if (page == m_position) return;
    m_position = page;
    const bool built = layoutPages();
    // While a delayed update is pending, later moves join it, and the callback sends the position
    // held by then.
    if (built || m_publishPending) {
        publishAfterFrame();
    } else {
        publish();
    }
    const int current = currentPage();
    if (current != m_lastCurrent) {
        m_lastCurrent = current;
        Q_EMIT currentPageChanged(current);
    }
}

void PageView::publish() {
    Q_EMIT scrollUpdated(m_position);
}

void PageView::announcePosition() {
    publishAfterFrame();
}

void PageView::publishAfterFrame() {
    // New pages start listening after their first frame; publish once they do.
    if (m_publishPending) return;
    m_publishPending = true;
    FrameScheduler::instance().addPostFrameCallback(this, [this] {
        // Cleared first, so a slot that moves the view can schedule another update.
        m_publishPending = false;
        publish();
    });
}

bool PageView::layoutPages() {
    bool built = false;
    const int w = width();
    for (int i = 0; i < count(); ++i) {
        const double offset = double(i) - m_position;
        // At position 1.25 and width 400, page 1 sits at x -100 and page 2 at 300; pages 0 and 3
        // are out of view.
        const bool inView = std::abs(offset) < 1.0;
        QPointer<QWidget>& page = m_pages[std::size_t(i)];
        if (!page && inView && m_builder) {
            page = m_builder(i);
            if (page) {
                page->setParent(this);
                page->ensurePolished();
                built = true;
            }
        }
        if (!page) continue;
        page->setGeometry(int(std::lround(offset * w)), 0, w, height());
        page->setVisible(inView);
    }
    return built;
}

void PageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPages();
}
