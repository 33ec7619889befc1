/*
 * Draws the More tab as a scrolling column with a card of navigation rows and a card of settings,
 * and passes clicks on to the controller or the router. State flows back one way: the controller
 * notifies, refresh() compares the notification value with the last one seen, then rereads texts,
 * visibility and switch positions. The view keeps no settings of its own, so a click alone does
 * not decide what a switch finally shows. The two row classes paint themselves and add Return and
 * Enter to the keys that click a button.
 */
#include "app/pages/more/more_view.h"

#include "app/pages/more/more_controller.h"
#include "app/router/route_utils.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"
#include "app_assets/theme_utils.h"
#include "app_assets/locale_utils.h"
#include "common_utils/storage/storage_util.h"
#include "tressel_utils/detach_task.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {
const QColor kPrimary{0x1C, 0x39, 0x57};
const QColor kText{0x1F, 0x1F, 0x1F};
const QColor kMuted{0x8A, 0x94, 0xA6};
const QColor kLine{0xE6, 0xE9, 0xEF};
const QColor kPage{0xF3, 0xF5, 0xF9};
const QColor kAccent{0x2F, 0x6B, 0xFF};

// Takes the font by value, so the widget's own font is not changed by the painting code.
QFont sized(QFont f, int px, QFont::Weight w = QFont::Normal) {
    f.setPixelSize(px);
    f.setWeight(w);
    return f;
}

// The white rounded card the entries sit in.
class EntryCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills just the rounded shape; the corners outside the 14-pixel radius stay unpainted and
    // show the page colour behind.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, Qt::white);
    }
};

QWidget* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is this widget's background: without the automatic fill, the Window colour set
    // below would not be painted.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, kLine);
    line->setPalette(pal);
    return line;
}
}  // namespace

// ---- MoreEntryRow ----

MoreEntryRow::MoreEntryRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// Sets the accessible name together with the text, so that screen readers follow a change of
// language or mode. The same holds for the switch row.
void MoreEntryRow::setEntryText(const QString& text) {
    setText(text);
    setAccessibleName(text);
    update();
}

QSize MoreEntryRow::sizeHint() const {
    return {320, 50};
}

void MoreEntryRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed tint takes precedence over the hover tint and is stronger: alpha 22 of 255
    // against 10.
    if (isDown() || underMouse()) {
        p.fillRect(rect(), QColor(0x1C, 0x39, 0x57, isDown() ? 22 : 10));
    }
    // At the hinted width of 320 this leaves x from 20 to 299. The text gets 280 - 24 = 256 pixels
    // and is elided beyond that, which keeps it clear of the chevron drawn from x 291 to 297.
    const QRect r = rect().adjusted(20, 0, -20, 0);
    p.setFont(sized(font(), 16));
    p.setPen(kText);
    p.drawText(r.adjusted(0, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, r.width() - 24));
    // Chevron
    QPen pen(kMuted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c(r.right() - 4, rect().center().y() + 0.5);
    p.drawPolyline(QList<QPointF>{c + QPointF(-4, -6), c + QPointF(2, 0), c + QPointF(-4, 6)});
    // Drawn last, and inset by 3 pixels so that the 2-pixel outline is not cut off at the widget's
    // edge.
    if (hasFocus()) {
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
}

void MoreEntryRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the row pressed for a moment and then emits clicked, so the keyboard takes the
        // same path as the mouse. Other keys, Space among them, go to the base class.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MoreEntryRow::enterEvent(QEnterEvent* event) {
    // Hovering changes the tint chosen in paintEvent(), so entering and leaving both ask for a
    // repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void MoreEntryRow::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- MoreSwitchRow ----

MoreSwitchRow::MoreSwitchRow(QWidget* parent) : QAbstractButton(parent) {
    // A checkable button flips its state before it emits clicked(bool), so the handlers receive
    // the state the user asks for, not the old one.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void MoreSwitchRow::setEntryText(const QString& text) {
    setText(text);
    setAccessibleName(text);
    update();
}

QSize MoreSwitchRow::sizeHint() const {
    return {320, 50};
}

void MoreSwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.fillRect(rect(), QColor(0x1C, 0x39, 0x57, 22));
    const QRect r = rect().adjusted(20, 0, -20, 0);
    // For a row 320 wide and 50 high the track covers x 255 to 299 and y 12 to 36. The text then
    // has 255 - 20 - 12 = 223 pixels, the 12 being the gap before the track.
    const QRectF track(r.right() - 44, rect().center().y() - 12, 44, 24);
    p.setFont(sized(font(), 16));
    p.setPen(kText);
    const int textWidth = int(track.left()) - r.left() - 12;
    p.drawText(QRect(r.left(), 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, textWidth));
    // Without this the text pen would outline both the track and the knob.
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0x16, 0xA3, 0x4A) : QColor(0xC9, 0xD0, 0xDB));
    p.drawRoundedRect(track, 12, 12);
    p.setBrush(Qt::white);
    // Keeps a 2-pixel margin at either end: with the track at 255 to 299, the 20-pixel knob starts
    // at 277 when on and at 257 when off.
    const qreal knobX = isChecked() ? track.right() - 22 : track.left() + 2;
    p.drawEllipse(QRectF(knobX, track.top() + 2, 20, 20));
    if (hasFocus()) {
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
}

void MoreSwitchRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- MoreView ----

MoreView::MoreView(MoreController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("moreView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPage);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content is stretched to the viewport, which lets the stretch at the end of the column
    // take the spare height below the cards.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(4);

    m_title = new QLabel(content);
    // Plain text keeps markup characters in a translation from being read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("moreTitle"));
    const AppThemeData theme = AppThemeData::light(LocaleUtils::instance().langType());
    m_title->setFont(theme.appBarTitleFont());
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, kPrimary);
    m_title->setPalette(tp);
    column->addWidget(m_title);
    m_desc = new QLabel(content);
    m_desc->setTextFormat(Qt::PlainText);
    m_desc->setObjectName(QStringLiteral("moreDesc"));
    m_desc->setFont(sized(font(), 14));
    QPalette dp = m_desc->palette();
    dp.setColor(QPalette::WindowText, kMuted);
    m_desc->setPalette(dp);
    column->addWidget(m_desc);
    column->addSpacing(12);

    auto* card = new EntryCard(content);
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(0, 6, 0, 6);
    list->setSpacing(0);
    // Rows are created in the order of the Entry values, which serve both as index into m_rows and
    // as suffix of the object name. Reordering the enum reorders the card.
    for (int e = 0; e < kCount; ++e) {
        if (e > 0) {
            QWidget* line = separator(card);
            list->addWidget(line);
            // Remembered so that refresh() can hide the line together with its row; otherwise two
            // lines would meet. refresh() uses it without a null check, so kGroupBuy must not be
            // the first entry.
            if (e == kGroupBuy) m_groupLine = line;
        }
        auto* row = new MoreEntryRow(card);
        row->setObjectName(QStringLiteral("moreEntry%1").arg(e));
        m_rows[e] = row;
        list->addWidget(row);
    }
    column->addWidget(card);

    column->addSpacing(18);
    m_settingsTitle = new QLabel(content);
    m_settingsTitle->setObjectName(QStringLiteral("moreSettingsTitle"));
    m_settingsTitle->setFont(sized(font(), 15, QFont::DemiBold));
    m_settingsTitle->setPalette(dp);
    column->addWidget(m_settingsTitle);
    column->addSpacing(6);
    auto* settings = new EntryCard(content);
    auto* settingsList = new QVBoxLayout(settings);
    settingsList->setContentsMargins(0, 6, 0, 6);
    settingsList->setSpacing(0);
    m_autoConnect = new MoreSwitchRow(settings);
    m_autoConnect->setObjectName(QStringLiteral("autoConnectSwitch"));
    settingsList->addWidget(m_autoConnect);
    // Kept for the same reason: the line goes when the switch is not offered.
    m_startAtLoginLine = separator(settings);
    settingsList->addWidget(m_startAtLoginLine);
    m_startAtLogin = new MoreSwitchRow(settings);
    m_startAtLogin->setObjectName(QStringLiteral("startAtLoginSwitch"));
    settingsList->addWidget(m_startAtLogin);
    settingsList->addWidget(separator(settings));
    m_diagnostics = new MoreEntryRow(settings);
    m_diagnostics->setObjectName(QStringLiteral("diagnosticsEntry"));
    settingsList->addWidget(m_diagnostics);
    column->addWidget(settings);
    column->addStretch(1);
    // Connected to clicked, not toggled: setChecked() in refresh() emits toggled, and that would
    // send the displayed state back to the controller as if the user had changed it.
    connect(m_autoConnect, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_controller) m_controller->setAutoConnect(on);
    });
    connect(m_startAtLogin, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_controller) detachTask(m_controller->setStartAtLogin(on), "start at sign-in");
    });
    // Repeated taps need no guard here, since saveDiagnostics() returns at once while a save is
    // under way.
    connect(m_diagnostics, &QAbstractButton::clicked, this, [this] {
        if (m_controller) detachTask(m_controller->saveDiagnostics(), "diagnostics bundle");
    });

    // The controller is looked up at the time of the click, not captured. Without one a tap does
    // nothing, even on the rows that merely push a route.
    auto tap = [this](Entry e, std::function<void(MoreController*)> act) {
        connect(m_rows[e], &QAbstractButton::clicked, this, [this, act = std::move(act)] {
            if (m_controller) act(m_controller);
        });
    };
    tap(kMode, [](MoreController* c) { c->switchMode(); });
    tap(kAccount, [](MoreController*) { RouteUtils::push(QStringLiteral("/myAccount")); });
    tap(kDailyRewards, [](MoreController*) { RouteUtils::push(QStringLiteral("/dailyCheckIn")); });
    tap(kDevices, [](MoreController*) { RouteUtils::push(QStringLiteral("/deviceManager")); });
    tap(kOrders, [](MoreController*) { RouteUtils::push(QStringLiteral("/myOrder")); });
    tap(kGroupBuy, [](MoreController* c) { c->openGroupBuy(); });
    tap(kSupport, [](MoreController* c) { c->openCrispChat(); });
    tap(kLanguage, [](MoreController* c) { c->switchLanguage(); });
    tap(kWebsite, [](MoreController* c) { c->openWebsite(); });

    // applyTexts() dereferences the rows and labels without checks, so it is bound after they have
    // been created.
    AppLocale::bind(this, [this] { applyTexts(); });
    if (m_controller) m_controller->addListener(this, [this] { refresh(); });
    // Fills in the first state, since the listener just added reacts to later notifications.
    refresh();
}

void MoreView::applyTexts() {
    const S s = S::current();
    m_title->setText(s.moreTitle());
    m_title->setAccessibleName(m_title->text());
    // The title font depends on the language type, so it is chosen again along with the texts.
    m_title->setFont(AppThemeData::light(LocaleUtils::instance().langType()).appBarTitleFont());
    m_desc->setText(s.moreDesc());
    m_desc->setAccessibleName(m_desc->text());
    // This row is named after the mode in effect, read from storage, and so needs a new text after
    // a mode change as well as after a language change.
    m_rows[kMode]->setEntryText(StorageUtil::smartMode() ? s.smart_mode() : s.global_mode());
    m_rows[kAccount]->setEntryText(s.my_account());
    m_rows[kDailyRewards]->setEntryText(s.dailySignIn());
    m_rows[kDevices]->setEntryText(s.device_management());
    m_rows[kOrders]->setEntryText(s.my_orders());
    m_rows[kGroupBuy]->setEntryText(s.groupBuy());
    m_rows[kSupport]->setEntryText(s.online_support());
    m_rows[kLanguage]->setEntryText(s.systemLanguage());
    m_rows[kWebsite]->setEntryText(s.officialWebsite());
    m_settingsTitle->setText(s.app_settings());
    m_settingsTitle->setAccessibleName(s.app_settings());
    m_autoConnect->setEntryText(s.auto_connect());
    m_startAtLogin->setEntryText(s.start_at_login());
    m_diagnostics->setEntryText(s.save_diagnostics());
}

void MoreView::refresh() {
    if (!m_controller) return;
    const int value = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
    // An unchanged value means nothing new was notified, so the work is skipped. Putting a switch
    // back after a refused change relies on the controller's notification altering this value.
    if (value == m_seen) return;
    m_seen = value;
    applyTexts();
    const bool group = m_controller->showGroup();
    // The row and its line are switched together, from the configuration as stored now.
    m_rows[kGroupBuy]->setVisible(group);
    m_groupLine->setVisible(group);
    // The switches show what is in effect (a refused change springs back).
    m_autoConnect->setChecked(m_controller->autoConnect());
    const bool offered = m_controller->canStartAtLogin();
    m_startAtLogin->setVisible(offered);
    m_startAtLoginLine->setVisible(offered);
    // Shows the last confirmed state, not the last click. If the switch is off and is tapped twice
    // while the system is still working, the second tap's redraw shows off, and the end of the
    // first change then shows on if it succeeded.
    m_startAtLogin->setChecked(m_controller->startAtLogin());
}
