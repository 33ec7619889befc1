/*
 * Shows the current node with its connection time and a button that connects or disconnects.
 * Controller notices are gathered into one refresh() per frame, which derives the button state
 * from the controller and the bar's own busy flag. A tap sets that flag, waits briefly, runs
 * fastConnect() and clears the flag again. The button animates its width and spinner itself, and a
 * one-second timer updates the time while a connection is up.
 */
#include "app/pages/home/widgets/connect_bar.h"

#include "app/pages/home/home_controller.h"
#include "tressel_utils/detach_task.h"
#include "app/pages/home/widgets/flag_images.h"
#include "app/pages/home/widgets/home_style.h"
#include "app_assets/s.h"
#include "tressel_utils/frame_scheduler.h"

#include <QApplication>
#include <QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace home_style;

// ---- button --------------------------------------------------------------------------------

ConnectButton::ConnectButton(QWidget* parent)
    : QPushButton(parent),
      m_widthAnimation(new QPropertyAnimation(this, "buttonWidth", this)),
      m_spin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("connectButton"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWideWidth, kHeight);
    setFont(sized(QFont(), 15, QFont::DemiBold));
    m_widthAnimation->setDuration(kResizeMs);
    m_widthAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    // Loops until stopped; one turn takes 900 ms, and each step stores the angle and repaints.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
    // setState() returns early for an unchanged state, so the first text has to be set here.
    retranslate();
}

void ConnectButton::setButtonWidth(int w) {
    setFixedWidth(w);
    // The bar keeps the button at its right edge.
    if (parentWidget() && parentWidget()->layout()) parentWidget()->layout()->invalidate();
}

void ConnectButton::setState(State state) {
    if (state == m_state) return;
    // Taken before m_state changes, so the old shape can be compared with the new one below.
    const bool wasWide = isWide();
    m_state = state;
    const bool busy = state == State::working || state == State::switching;
    if (busy) {
        // start() has no effect on a running animation, so going from working to switching does
        // not make the spinner jump.
        m_spin->start();
    } else {
        m_spin->stop();
    }
    // Disabling moves the keyboard focus on; it comes back when the button is usable again.
    if (busy && hasFocus()) m_restoreFocus = true;
    setEnabled(!busy);
    if (!busy && m_restoreFocus) {
        m_restoreFocus = false;
        // A hidden button does not take the focus back, and the request is dropped rather than
        // kept for later.
        if (isVisible()) setFocus(Qt::OtherFocusReason);
    }
    retranslate();
    if (wasWide != isWide()) {
        m_widthAnimation->stop();
        // Starts from the present width, not the nominal one, so a change in the middle of an
        // animation continues smoothly from where the button is.
        m_widthAnimation->setStartValue(width());
        m_widthAnimation->setEndValue(targetWidth());
        m_widthAnimation->start();
    }
    update();
}

void ConnectButton::retranslate() {
    const S s = S::current();
    switch (m_state) {
    case State::idle:
        setText(s.quick_connect());
        break;
    case State::connected:
        setText(s.disconnect());
        break;
    case State::working:
    case State::switching:
        // paintEvent() draws the spinner instead of this text, but it remains the button's text
        // for screen readers.
        setText(s.loading());
        break;
    }
}

void ConnectButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QPushButton::changeEvent(event);
}

void ConnectButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    QColor ink;
    switch (m_state) {
    case State::idle:
        fill = Qt::white;
        ink = kPrimary;
        break;
    case State::working:
        fill = Qt::white;
        ink = kPrimary;
        break;
    case State::connected:
        fill = kRed;
        ink = Qt::white;
        break;
    case State::switching:
        fill = kOrange;
        ink = Qt::white;
        break;
    }
    // Press and hover shading applies only to an enabled button, so the busy states keep their
    // plain colour.
    if (isEnabled() && isDown())
        fill = fill.darker(110);
    else if (isEnabled() && underMouse())
        fill = fill.darker(104);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, fill);
    if (hasFocus()) {
        // The idle fill is white, where a white focus ring would be invisible, so that state gets
        // a blue one.
        p.setPen(QPen(m_state == State::idle ? QColor(0x2F, 0x6B, 0xFF) : Qt::white, 2));
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), r.height() / 2 - 2, r.height() / 2 - 2);
    }
    if (m_state == State::working || m_state == State::switching) {
        const qreal d = 20;
        const QRectF arc(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        QColor track = ink;
        track.setAlphaF(0.25);
        p.setPen(QPen(track, 2.5));
        p.drawEllipse(arc);
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The minus sign makes the spinner turn clockwise: m_angle 90 starts the quarter arc at
        // -1440, which is six o'clock.
        p.drawArc(arc, int(-m_angle * 16), 90 * 16);
        return;
    }
    p.setPen(ink);
    p.setFont(font());
    // The 16 px keep long translations clear of the rounded ends; what does not fit is cut with an
    // ellipsis.
    p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, int(r.width()) - 16));
}

// ---- bar -----------------------------------------------------------------------------------

ConnectBar::ConnectBar(HomeController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("connectBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 14, 12);
    row->setSpacing(12);
    m_flag = new QLabel(this);
    m_flag->setFixedSize(FlagImages::kBarSize);
    row->addWidget(m_flag, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_country = new QLabel(this);
    m_country->setObjectName(QStringLiteral("connectBarCountry"));
    // Node names and countries come from the backend: shown as text, never as markup.
    m_country->setTextFormat(Qt::PlainText);
    m_country->setFont(sized(QFont(), 15, QFont::DemiBold));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("connectBarName"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(sized(QFont(), 13));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::white);
    m_country->setPalette(p);
    // The same palette object is reused with a fainter white for the node name, then set back to
    // full white for the duration.
    p.setColor(QPalette::WindowText, QColor(255, 255, 255, 190));
    m_name->setPalette(p);
    texts->addWidget(m_country);
    texts->addWidget(m_name);
    // The texts take all spare width, which pushes the duration and the button to the right edge.
    row->addLayout(texts, 1);
    m_duration = new QLabel(this);
    m_duration->setObjectName(QStringLiteral("connectDuration"));
    m_duration->setFont(sized(QFont(), 14, QFont::DemiBold));
    p.setColor(QPalette::WindowText, Qt::white);
    m_duration->setPalette(p);
    m_duration->hide();
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] { refreshDuration(); });
    m_button = new ConnectButton(this);
    row->addWidget(m_button, 0, Qt::AlignVCenter | Qt::AlignRight);
    connect(m_button, &QPushButton::clicked, this, [this] { detachTask(onTap(), "connect button"); });

    if (m_controller) {
        // The starting value is read before listening, so the first notice is compared with what
        // the bar already shows.
        m_value = m_controller->getMultiIdValue({HomeController::kUpdateConnect});
        m_controller->addListener(this, [this] { scheduleRefresh(); });
    }
    refresh();
}

void ConnectBar::scheduleRefresh() {
    // Several notices before the next frame lead to a single callback.
    if (m_dirty) return;
    m_dirty = true;
    FrameScheduler::instance().addBuildCallback(this, [this] {
        // Cleared before any early return; if it stayed set, later notices would be ignored for
        // good.
        m_dirty = false;
        if (!m_controller) return;
        const int value = m_controller->getMultiIdValue({HomeController::kUpdateConnect});
        // The listener hears the controller's notices in general; the value shows whether this
        // bar's part has changed.
        if (value == m_value) return;
        m_value = value;
        refresh();
    });
}

void ConnectBar::refresh() {
    HomeController* c = m_controller;
    const std::optional<Node> node = c ? c->currentNode() : std::nullopt;
    if (!node) {
        // Without a node the bar disappears, so the timer has no label to update.
        m_tick->stop();
        hide();
        return;
    }
    m_flag->setPixmap(FlagImages::pixmap(node->flag, FlagImages::kBarSize, devicePixelRatioF()));
    const QString country = node->country.value_or(QString());
    const QString name = node->name.value_or(QString());
    m_country->setText(country);
    m_name->setText(name);
    m_country->setAccessibleName(country);
    m_name->setAccessibleName(name);
    setAccessibleName(country + QLatin1Char(' ') + name);
    ConnectButton::State state = ConnectButton::State::idle;
    // The order sets the priority. A tap while connected shows working, because m_busy is tested
    // before isConnected(), and a node switch overrides both.
    if (c->isSwitching()) {
        state = ConnectButton::State::switching;
    } else if (m_busy) {
        state = ConnectButton::State::working;
    } else if (c->isConnected()) {
        state = ConnectButton::State::connected;
    }
    m_button->setState(state);
    refreshDuration();
    show();
}

QString ConnectBar::formatDuration(qint64 ms) {
    // Negative spans count as zero. 3,725,000 ms is 3725 s and gives 01:02:05. Two digits are only
    // the minimum width, so 100 hours show as 100:00:00.
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

void ConnectBar::refreshDuration() {
    const std::optional<qint64> up = m_controller ? m_controller->connection().connectedForMs() : std::nullopt;
    // A missing controller and a missing connection are treated alike. The timer's own tick comes
    // through here too, so it stops itself once the connection has ended.
    if (!up) {
        m_tick->stop();
        m_duration->hide();
        return;
    }
    const QString text = formatDuration(*up);
    // An unchanged text is not set again, which spares needless repaints and accessibility
    // updates.
    if (m_duration->text() != text) {
        m_duration->setText(text);
        m_duration->setAccessibleName(S::current().connected_for(text));
    }
    m_duration->show();
    if (!m_tick->isActive()) m_tick->start();
}

void ConnectBar::setBusy(bool busy) {
    m_busy = busy;
    refresh();
}

QCoro::Task<void> ConnectBar::onTap() {
    QPointer<ConnectBar> self(this);
    QPointer<HomeController> controller = m_controller;
    // m_busy is set before the first wait, so a second tap during the delay or the connect ends
    // here.
    if (m_busy || !controller || controller->isSwitching()) co_return;
    setBusy(true);
    {
        QTimer wait;
        wait.setSingleShot(true);
        wait.setTimerType(Qt::PreciseTimer);
        wait.start(kTapDelayMs);
        co_await wait;
    }
    // The bar may be destroyed while waiting, so self is checked before any member is touched.
    if (!self) co_return;
    // The node is read after the delay, so a node chosen in the meantime is the one that gets
    // connected.
    if (controller && controller->currentNode()) {
        try {
            co_await controller->fastConnect(*controller->currentNode());
        } catch (const std::exception& e) {
            // A standard exception is logged and not passed on, so setBusy(false) is still reached
            // and the button becomes usable again.
            qWarning("connect button: %s", e.what());
        }
        if (!self) co_return;
    }
    setBusy(false);
}

void ConnectBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

void ConnectBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margins leave room for the shadow, which reaches 3 px down and 1.5 px to each side.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -4);
    // A soft shadow under the bar, then the bar.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(r.translated(0, i).adjusted(-i / 2.0, 0, i / 2.0, 0), 18, 18);
        // The widest, lowest layer is painted first with alpha 42, then 28 and 14; where the
        // layers overlap near the bar, the shadow grows denser.
        p.fillPath(shadow, QColor(0x1C, 0x39, 0x57, 14 * i));
    }
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, kPrimary);
    g.setColorAt(1, kPrimaryLight);
    QPainterPath path;
    path.addRoundedRect(r, 18, 18);
    p.fillPath(path, g);
}
