/*
 * Rebuilds a child widget only when an integer read from the controller changes. A notification
 * queues one frame callback, which reads the value again and runs the builder if it differs.
 * BaseWidgetBase creates such a selector late, from a frame callback or on polish, whichever
 * succeeds first.
 */
#include "tressel_utils/widgets/selector_ids.h"

#include "tressel_utils/frame_scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

SelectorIds::SelectorIds(NotifyMixin* controller, QStringList ids, Builder builder, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_ids(std::move(ids)), m_builder(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_controller) {
        m_value = m_controller->getMultiIdValue(m_ids);
        m_controller->addListener(this, [this] { onNotified(); });
    }
    build();
}

void SelectorIds::onNotified() {
    // Three notifications before the callback runs queue it once.
    if (m_dirty) return;
    m_dirty = true;
    FrameScheduler::instance().addBuildCallback(this, [this] { rebuildIfChanged(); });
}

void SelectorIds::rebuildIfChanged() {
    // Cleared before building, so a notification raised by the builder queues another pass instead
    // of being dropped.
    m_dirty = false;
    if (!m_controller) return;
    const int value = m_controller->getMultiIdValue(m_ids);
    if (value == m_value) return;
    m_value = value;
    build();
}

void SelectorIds::build() {
    if (!m_builder) return;
    ++m_builds;
    // Guarded: a builder may delete the old child itself.
    QPointer<QWidget> previous = m_child;
    // Read before the builder runs, as deleting the old child would lose its focus.
    const bool hadFocus = previous && (previous->hasFocus() || previous->isAncestorOf(QApplication::focusWidget()));
    QWidget* next = m_builder(previous);
    if (next == previous) return;
    m_child = next;
    if (next) layout()->addWidget(next);
    if (previous) {
        // Hidden at once because deleteLater() waits for the event loop.
        previous->hide();
        previous->deleteLater();
    }
    if (hadFocus && next) next->setFocus(Qt::OtherFocusReason);
}

BaseWidgetBase::BaseWidgetBase(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The controller is found through the parents, which are known by the next frame.
    FrameScheduler::instance().addBuildCallback(this, [this] { ensureBuilt(); });
}

void BaseWidgetBase::ensureBuilt() {
    // m_building blocks re-entry from createSelector(); a null result leaves m_selector unset, so
    // a later call tries again.
    if (m_selector || m_building) return;
    m_building = true;
    m_selector = createSelector();
    m_building = false;
    if (m_selector) layout()->addWidget(m_selector);
}

bool BaseWidgetBase::event(QEvent* event) {
    if (event->type() == QEvent::Polish) ensureBuilt();
    return QWidget::event(event);
}
