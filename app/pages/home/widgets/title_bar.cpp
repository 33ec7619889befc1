/*
 * Draws the top of the home screen: a round bell with an unread dot, the bar that places logo and
 * bell, and a one-line announcement strip. What is shown comes from static HomeController queries
 * made in refresh(), which each constructor runs once; later changes appear only when refresh() is
 * called again. The controller pointer is used only by the click handlers, to push a route, and a
 * click does nothing once the controller is gone.
 */
#include "app/pages/home/widgets/title_bar.h"

#include "app/pages/home/home_controller.h"
#include "app/pages/home/widgets/home_style.h"
#include "app_assets/app_assets.h"
#include "app_assets/s.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVariantMap>

using namespace home_style;

namespace {
constexpr QSize kBellIconSize(24, 24);
constexpr QSize kLogoSize(150, 30);
QString bellIcon() {
    return AppAssets::svg(QStringLiteral("icon_notification"));
}
QString logoPicture() {
    return QStringLiteral("assets/images/main_logo.png");
}
}  // namespace

// ---- notification icon ---------------------------------------------------------------------

NotificationButton::NotificationButton(QWidget* parent) : TapItem(parent) {
    setObjectName(QStringLiteral("notificationButton"));
    setFixedSize(40, 40);
    retranslate();
}

void NotificationButton::setDot(bool dot) {
    if (dot == m_dot) return;
    m_dot = dot;
    update();
}

void NotificationButton::retranslate() {
    const QString name = S::current().notifications();
    // paintEvent() never draws this text; it is there for screen readers.
    setText(name);
    setToolTip(name);
}

void NotificationButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    TapItem::changeEvent(event);
}

void NotificationButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pressTint());
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    // In the 40 by 40 button the icon starts at (8, 8), which puts the dot's centre at (27, 13),
    // over the icon's upper right.
    const QPoint at((width() - kBellIconSize.width()) / 2, (height() - kBellIconSize.height()) / 2);
    const qreal dpr = devicePixelRatioF();
    // The cached picture is redrawn when the pixel ratio changes, as when the window moves from a
    // 100% screen to a 150% one.
    if (m_icon.isNull() || !qFuzzyCompare(m_icon.devicePixelRatio(), dpr))
        m_icon = AppAssets::pixmap(bellIcon(), kBellIconSize, dpr);
    p.drawPixmap(at, m_icon);
    if (m_dot) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(at.x() + 19, at.y() + 5), 4.5, 4.5);
    }
    // Half the width as radius makes the ring a circle, like the tint.
    paintFocusRing(p, QRectF(rect()), width() / 2.0);
}

// ---- title bar -----------------------------------------------------------------------------

HomeTitleBar::HomeTitleBar(HomeController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_logo(new QLabel(this)), m_bell(new NotificationButton(this)) {
    setObjectName(QStringLiteral("homeTitleBar"));
    setFixedHeight(kHeight);
    m_logo->setObjectName(QStringLiteral("homeLogo"));
    m_logo->setPixmap(AppAssets::pixmap(logoPicture(), kLogoSize, devicePixelRatioF()));
    m_logo->setAccessibleName(QStringLiteral("Velunar"));
    // No layout manages the label, so it must take its picture's size here for resizeEvent() to
    // centre it.
    m_logo->adjustSize();
    connect(m_bell, &QAbstractButton::clicked, this, [this] {
        if (m_controller) m_controller->ui().push(QStringLiteral("/message"), {});
    });
    refresh();
}

// Shares the key helpers and size constants with the drawing code, so a changed size reaches both.
QList<AppAssets::Wanted> HomeTitleBar::pictures(qreal devicePixelRatio) {
    return {{logoPicture(), kLogoSize, devicePixelRatio}, {bellIcon(), kBellIconSize, devicePixelRatio}};
}

void HomeTitleBar::refresh() {
    m_bell->setDot(HomeController::hasUnreadAnnouncement());
}

void HomeTitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_logo->move((width() - m_logo->width()) / 2, (height() - m_logo->height()) / 2);
    // At 700 wide the 40-wide bell lands at x = 644, 16 from the right edge, and y = 10.
    m_bell->move(width() - m_bell->width() - 16, (height() - m_bell->height()) / 2);
}

void HomeTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(kLine);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

// ---- announcement banner -------------------------------------------------------------------

AnnouncementBanner::AnnouncementBanner(HomeController* controller, QWidget* parent)
    : TapItem(parent), m_controller(controller) {
    setObjectName(QStringLiteral("announcementBanner"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_controller && !m_id.isEmpty()) {
            m_controller->ui().push(QStringLiteral("/messageDetail"), QVariantMap{{QStringLiteral("messageId"), m_id}});
        }
    });
    refresh();
}

void AnnouncementBanner::refresh() {
    const auto banner = HomeController::bannerAnnouncement();
    // Without a banner the id and title become empty, so a click has no target and no old text
    // stays behind the hidden strip.
    m_id = banner ? banner->first : QString();
    const QString title = banner ? banner->second : QString();
    if (text() != title) setText(title);
    setVisible(banner.has_value());
}

void AnnouncementBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kRedLight);
    p.fillRect(rect(), pressTint());
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(kRed);
    const QRect r = rect().adjusted(16, 0, -16, 0);
    // The text is measured in the font it is painted with; a strip 320 wide leaves 288 for it
    // before the ellipsis.
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text(), Qt::ElideRight, r.width()));
    paintFocusRing(p, QRectF(rect()), 4);
}
