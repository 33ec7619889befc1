/*
 * Runs a button through idle, counting and completed, with the label and colour derived from the
 * state in one place. A tap awaits the send action, and a true result starts the count; each timer
 * tick then lowers the counter until the completed state allows another tap. State changes go
 * through setState, which refreshes the label before announcing the new state.
 */
#include "app/widgets/count_down_view.h"

#include "app_assets/s.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace {
const QColor kAccent(0x2f, 0x6b, 0xff);
}

CountDownView::CountDownView(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("countDownView"));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    m_timer = new QTimer(this);
    // Precise: a coarse timer may fire up to 5 % early and shorten the minute.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CountDownView::tick);
    // The returned task is dropped on purpose: the coroutine starts at once and carries on by
    // itself after a suspension.
    connect(this, &QPushButton::clicked, this, [this] { onTapped(); });
    refresh();
}

// The timer is a child and stops with the control.
CountDownView::~CountDownView() = default;

void CountDownView::setTickInterval(int ms) {
    m_timer->setInterval(ms);
}

QCoro::Task<void> CountDownView::onTapped() {
    // Ignored while counting, and while a request is already out.
    if (m_state == State::loading || m_sending || !m_send) co_return;
    // The button can be destroyed while the request is pending, so members may be touched after
    // the await only if this pointer is still set.
    QPointer<CountDownView> self(this);
    m_sending = true;
    // A local copy keeps the callable and its captures alive across the await, even if the action
    // is replaced meanwhile.
    const SendAction send = m_send;
    const bool sent = co_await send();
    if (!self) co_return;
    m_sending = false;
    if (sent) start();
}

void CountDownView::start() {
    m_timer->stop();
    // Must precede setState, whose refresh puts the counter into the label.
    m_counter = kSeconds;
    setState(State::loading);
    m_timer->start();
}

void CountDownView::tick() {
    // Sixty ticks take the counter from 60 to 0, and 0 stays visible for one more interval; the
    // 61st tick completes.
    if (m_counter > 0) {
        --m_counter;
        refresh();
        return;
    }
    m_timer->stop();
    setState(State::completed);
}

void CountDownView::setState(State state) {
    m_state = state;
    refresh();
    Q_EMIT stateChanged(state);
}

void CountDownView::retranslate() {
    refresh();
}

void CountDownView::refresh() {
    const S s = S::current();
    QString t;
    QColor c = kAccent;
    switch (m_state) {
    case State::idle:
        t = s.get_code();
        break;
    case State::loading:
        t = s.retrieve_in_amount(QString::number(m_counter));
        // The half alpha reaches the style sheet through the ARGB colour name.
        c.setAlphaF(0.5);
        break;
    case State::completed:
        t = s.retrieve_again();
        break;
    }
    setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:0 6px;font-size:14px;}"
                       "QPushButton:focus{text-decoration:underline;}")
            .arg(c.name(QColor::HexArgb)));
    // An unchanged label skips the relayout, but the displayed signal below is still sent.
    if (t != text()) {
        setText(t);
        setAccessibleName(t);
        updateGeometry();
    }
    Q_EMIT displayed(t);
}

QSize CountDownView::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 16, std::max(32, fm.height() + 8)};
}

void CountDownView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QPushButton::changeEvent(event);
}
