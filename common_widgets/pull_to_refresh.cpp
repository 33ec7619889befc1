/*
 * Turns mouse drags and wheel steps at the top of a scroll area into a pull distance, shown as a
 * growing top margin with a header in it. Input moves the phase between pulling and armed, and
 * release() then asks the controller for a refresh or slides the header back. The refreshing and
 * finished phases come from the controller's stateChanged signal, not from the gesture, so a
 * refresh requested elsewhere shows the same header. Distance changes go through setPull() and
 * phase changes through setPhase(), which keep margin, geometry, spinner and texts in step.
 */
#include "common_widgets/pull_to_refresh.h"

#include "app_assets/s.h"
#include "common_widgets/overlay_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Built on the first call, so it is ready even when used during static initialisation; shared by
// every area.
std::function<PullToRefreshTexts()>& provider() {
    static std::function<PullToRefreshTexts()> p;
    return p;
}

// Dragging further than this before it counts as a pull, so taps keep working.
constexpr int kDragSlop = 10;

}  // namespace

void PullToRefreshArea::setTextsProvider(std::function<PullToRefreshTexts()> p) {
    provider() = std::move(p);
}

PullToRefreshTexts PullToRefreshArea::texts() {
    // An installed provider replaces the whole set, showLastUpdated included. The labels pick up
    // new texts at their next updateTexts(), which a phase change triggers.
    if (provider()) return provider()();
    const S s = S::current();
    PullToRefreshTexts t;
    t.pulling = s.pull_to_refresh();
    t.armed = s.release_ready();
    t.refreshing = s.refreshing();
    t.done = s.succeeded();
    t.noMore = s.noMore();
    t.failed = s.failed();
    t.lastUpdated = s.last_updated();
    return t;
}

PullToRefreshArea::PullToRefreshArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("refreshHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    row->addStretch(1);
    m_row = row;
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("refreshTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = m_title->font();
    f.setPixelSize(13);
    m_title->setFont(f);
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, QColor(0x5B, 0x66, 0x7A));
    m_title->setPalette(p);
    m_updated = new QLabel(m_header);
    m_updated->setObjectName(QStringLiteral("refreshUpdated"));
    m_updated->setAlignment(Qt::AlignCenter);
    f.setPixelSize(11);
    m_updated->setFont(f);
    p.setColor(QPalette::WindowText, QColor(0x8A, 0x94, 0xA6));
    m_updated->setPalette(p);
    column->addWidget(m_title);
    column->addWidget(m_updated);
    row->addLayout(column);
    row->addStretch(1);
    m_header->hide();

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPull(v.toInt()); });

    m_wheelIdle = new QTimer(this);
    m_wheelIdle->setSingleShot(true);
    m_wheelIdle->setInterval(250);
    // There is no button to let go of on a wheel, so 250 ms without a step counts as the release.
    connect(m_wheelIdle, &QTimer::timeout, this, [this] { release(); });

    m_resultTimer = new QTimer(this);
    m_resultTimer->setSingleShot(true);
    m_resultTimer->setInterval(kResultMs);
    connect(m_resultTimer, &QTimer::timeout, this, [this] {
        animatePullTo(0);
        // reset() comes back through stateChanged to onStateChanged(), which takes the phase from
        // finished to idle.
        if (m_controller) m_controller->reset();
    });
    updateTexts();
}

PullToRefreshArea::~PullToRefreshArea() {
    if (m_filtering) qApp->removeEventFilter(this);
}

void PullToRefreshArea::setRefreshController(RefreshController* controller) {
    // The old controller must be cut off first, or its state changes would still move this header.
    if (m_controller) disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        connect(controller, &RefreshController::stateChanged, this, &PullToRefreshArea::onStateChanged);
    }
}

bool PullToRefreshArea::atTop() const {
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

void PullToRefreshArea::setPull(int distance) {
    // A distance of 200 becomes 140, and a negative one becomes 0.
    distance = std::clamp(distance, 0, kMaxPull);
    if (distance == m_pull) return;
    m_pull = distance;
    setViewportMargins(0, m_pull, 0, 0);
    m_header->setVisible(m_pull > 0);
    layoutHeader();
    // Slides run through here as well. The check keeps them from changing the phase while idle,
    // refreshing or finished; during a pull, 63 means pulling and 64 means armed.
    if (m_phase == Phase::pulling || m_phase == Phase::armed) {
        setPhase(m_pull >= kTriggerDistance ? Phase::armed : Phase::pulling);
    }
}

void PullToRefreshArea::animatePullTo(int distance) {
    // Stopped even when the distance already matches, since a running slide would carry the header
    // away from it.
    m_animation->stop();
    if (m_pull == distance) return;
    m_animation->setStartValue(m_pull);
    m_animation->setEndValue(distance);
    m_animation->start();
}

void PullToRefreshArea::release() {
    m_wheelIdle->stop();
    if (m_phase != Phase::pulling && m_phase != Phase::armed) return;
    if (m_phase == Phase::armed && m_controller && !m_controller->isDisposed()) {
        m_controller->requestRefresh();  // the state change shows the running header
        // stateChanged is delivered during the request, so an accepted one has already set the
        // refreshing phase here. Otherwise the header slides back like a pull that was too short.
        if (m_phase == Phase::refreshing) return;
    }
    setPhase(Phase::idle);
    animatePullTo(0);
}

// The distance is the header's height, not the pointer's travel: from rest, 64 arms it directly,
// while a mouse drag needs 138 px, as (138 - 10) / 2 = 64.
void PullToRefreshArea::pullAndRelease(int distance) {
    if (m_phase == Phase::refreshing) return;
    m_animation->stop();
    // Has to come before setPull(), which arms only from the pulling or armed phase.
    setPhase(Phase::pulling);
    setPull(distance);
    release();
}

void PullToRefreshArea::onStateChanged(RefreshController::State state) {
    switch (state) {
    case RefreshController::State::refreshing:
        // A new refresh may begin while the last result is still on show; the old timer would then
        // close the header in the middle of it.
        m_resultTimer->stop();
        setPhase(Phase::refreshing);
        animatePullTo(kRefreshingHeight);
        break;
    case RefreshController::State::completed:
    case RefreshController::State::failed:
        setPhase(Phase::finished);
        m_resultTimer->start();
        break;
    case RefreshController::State::idle:
        // A reset that arrives in another phase is ignored, so it cannot break off a pull the user
        // has begun.
        if (m_phase == Phase::finished) {
            setPhase(Phase::idle);
            animatePullTo(0);
        }
        break;
    }
}

void PullToRefreshArea::setPhase(Phase phase) {
    if (m_phase == phase) return;
    m_phase = phase;
    // The spinner animates for as long as it exists, so it exists only while refreshing.
    if (phase == Phase::refreshing && !m_spinner) {
        m_spinner = new FadingCircleSpinner(m_header, QColor(0x1C, 0x39, 0x57));
        m_spinner->setFixedSize(22, 22);
        // Index 1 lies between the leading stretch and the text column, which puts the spinner
        // left of the title.
        m_row->insertWidget(1, m_spinner, 0, Qt::AlignVCenter);
    } else if (phase != Phase::refreshing && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
    }
    updateTexts();
}

void PullToRefreshArea::updateTexts() {
    const PullToRefreshTexts t = texts();
    QString title;
    switch (m_phase) {
    case Phase::idle:
    case Phase::pulling:
        title = t.pulling;
        break;
    case Phase::armed:
        title = t.armed;
        break;
    case Phase::refreshing:
        title = t.refreshing;
        break;
    case Phase::finished:
        // Anything but a failed state reads as done, also when there is no controller.
        title = m_controller && m_controller->state() == RefreshController::State::failed ? t.failed : t.done;
        break;
    }
    m_title->setText(title);
    m_title->setAccessibleName(title);
    const QDateTime last = m_controller ? m_controller->lastUpdated() : QDateTime();
    // The line needs a finished refresh and a text to put its time into; "At %T" would become "At
    // 14:05:09".
    const bool showUpdated = t.showLastUpdated && last.isValid() && !t.lastUpdated.isEmpty();
    if (showUpdated) {
        QString line = t.lastUpdated;
        line.replace(QLatin1String("%T"), last.toString(QStringLiteral("HH:mm:ss")));
        m_updated->setText(line);
    }
    m_updated->setVisible(showUpdated);
}

void PullToRefreshArea::layoutHeader() {
    const QRect area = contentsRect();
    // The header is exactly as tall as the pull and fills the strip that the viewport margin
    // leaves free.
    m_header->setGeometry(area.left(), area.top(), area.width(), m_pull);
}

void PullToRefreshArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutHeader();
}

void PullToRefreshArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!m_filtering) {
        // Presses land on the rows and buttons inside; the pull is seen application-wide.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void PullToRefreshArea::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    // The release may never be seen once the filter is gone, so a half-done drag must not carry on
    // at the next show.
    m_pressed = m_dragging = false;
}

void PullToRefreshArea::cancelPressOn(QWidget* target) {
    if (!target) return;
    // A release far outside ends the press without a click.
    const QPointF outside(-100000, -100000);
    QMouseEvent cancel(QEvent::MouseButtonRelease, outside, target->mapToGlobal(outside), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    // sendEvent() passes through this object's own application filter before it returns. The flag
    // lets the event go by; otherwise it would clear m_pressed and end the drag just begun.
    m_cancelling = true;
    QApplication::sendEvent(target, &cancel);
    m_cancelling = false;
}

bool PullToRefreshArea::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (m_cancelling) return QScrollArea::eventFilter(watched, event);
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
        return QScrollArea::eventFilter(watched, event);
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application. Only the viewport and what lies inside
    // it can start a pull; the scroll bars and the header are outside it.
    if (!target || !(target == viewport() || viewport()->isAncestorOf(target))) {
        return QScrollArea::eventFilter(watched, event);
    }
    auto* me = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // The press is only noted and still reaches the child, since it may turn out to be a
        // click.
        if (me->button() == Qt::LeftButton && atTop() && m_phase != Phase::refreshing && m_phase != Phase::finished) {
            m_pressed = true;
            m_dragging = false;
            m_pressGlobal = me->globalPosition().toPoint();
            m_pressTarget = target;
        }
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || !(me->buttons() & Qt::LeftButton)) return false;
        const QPoint delta = me->globalPosition().toPoint() - m_pressGlobal;
        if (!m_dragging) {
            // The drag must go down by more than 10 px and at least as far as sideways: 11 down
            // and 3 across starts a pull, 11 down and 12 across does not.
            if (delta.y() <= kDragSlop || std::abs(delta.x()) > delta.y()) return false;
            m_dragging = true;
            m_animation->stop();
            // Ends the child's press before the moves are swallowed, so a button under the pointer
            // neither stays down nor clicks.
            cancelPressOn(m_pressTarget);
            setPhase(Phase::pulling);
        }
        // Resistance: the header follows at half the finger's speed.
        setPull(std::max(0, delta.y() - kDragSlop) / 2);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed) return false;
        const bool wasDragging = m_dragging;
        m_pressed = m_dragging = false;
        m_pressTarget = nullptr;
        // Without a drag the release goes on to the child and completes its click; after one it is
        // swallowed.
        if (!wasDragging) return false;
        release();
        return true;
    }
    default:
        return false;
    }
}

void PullToRefreshArea::wheelEvent(QWheelEvent* event) {
    // Pixel deltas are used when the device gives them. A usual wheel notch of 120 becomes 60 here
    // and adds 30 to the pull, so the third notch, at 90, arms it.
    const int dy = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 2;
    const bool pulling = m_phase == Phase::pulling || m_phase == Phase::armed;
    if (m_phase == Phase::refreshing || m_phase == Phase::finished) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Scrolling back during a pull shrinks the header first and leaves the content where it is.
    if ((atTop() && dy > 0) || (pulling && dy < 0)) {
        m_animation->stop();
        if (!pulling) setPhase(Phase::pulling);
        setPull(m_pull + dy / 2);
        // Reached by scrolling back fully, or by a step too small to count: a delta of 1 halves to
        // 0.
        if (m_pull == 0) {
            setPhase(Phase::idle);
            m_wheelIdle->stop();
        } else {
            m_wheelIdle->start();
        }
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}
