/*
 * Builds the device screen from the controller's list and keeps it in step. A change announced by
 * the controller leads to rebuildList, which drops the old rows and makes new ones; a language
 * change takes the same path after renaming the fixed texts. Clicks go the other way: a row emits
 * a bare signal, the page adds the device identifier and calls the controller, whose next load
 * brings the result back as another notification.
 */
#include "app/pages/account/device_manager_page.h"

#include "app/pages/account/my_account_controller.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_utils.h"
#include "app_assets/s.h"
#include "common_utils/utils/throttle.h"
#include "common_widgets/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace account_style;

namespace {

// Cuts a label's text with an ellipsis to the width it gets.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setTextFormat(Qt::PlainText);  // device identifiers come from the service
        setAccessibleName(text);
        setToolTip(PlainText::toolTip(text));
        setMinimumWidth(40);
        // The width hint is ignored because the text is derived from the width: shortened text
        // must not feed back into the layout. The full text stays in m_full, so widening the row
        // brings the cut part back.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(e);
    }

private:
    QString m_full;
};

}  // namespace

DeviceRow::DeviceRow(const DeviceModel& device, bool local, QWidget* parent) : QWidget(parent) {
    const S s = S::current();
    setObjectName(QStringLiteral("deviceRow"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 16, 14);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    const QString name = device.deviceName.value_or(QString());
    auto* nameLabel = label(name, 16, QFont::DemiBold, kText, this);
    nameLabel->setObjectName(QStringLiteral("deviceName"));
    first->addWidget(nameLabel);
    // The badge and the unlink button exclude each other: this device gets the first, any other
    // gets the second. The pointer of the piece left out stays null.
    if (local) {
        m_badge = label(s.currentDevice(), 11, QFont::DemiBold, kAccent, this);
        m_badge->setObjectName(QStringLiteral("currentDeviceBadge"));
        m_badge->setStyleSheet(QStringLiteral("QLabel { background: #E8EFFF; border-radius: 8px; padding: 2px 8px; }"));
        first->addWidget(m_badge);
    }
    first->addStretch(1);
    column->addLayout(first);

    m_os = label(s.os_version() + QLatin1Char(' ') + device.osLine(), 13, QFont::Normal, kMuted, this);
    m_os->setObjectName(QStringLiteral("deviceOs"));
    column->addWidget(m_os);
    auto* id = new ElidedLabel(s.device_id() + QLatin1Char(' ') + device.deviceUniqueId.value_or(QString()), this);
    id->setObjectName(QStringLiteral("deviceId"));
    id->setFont(sized(id->font(), 13));
    QPalette p = id->palette();
    p.setColor(QPalette::WindowText, kMuted);
    id->setPalette(p);
    column->addWidget(id);
    row->addLayout(column, 1);

    if (!local) {
        m_unbind = new QPushButton(s.unbind(), this);
        m_unbind->setObjectName(QStringLiteral("unbindButton"));
        m_unbind->setAccessibleName(s.unbind());
        // Each unlink button reads the same, so the device name as description tells a screen
        // reader user which device it would unlink.
        m_unbind->setAccessibleDescription(name);
        m_unbind->setCursor(Qt::PointingHandCursor);
        // Tied to the style below: the 17 pixel radius is half of 34, which makes the ends half
        // circles. Change both together.
        m_unbind->setMinimumHeight(34);
        m_unbind->setStyleSheet(QStringLiteral(
            "QPushButton { color: #E5484D; border: 1px solid #E5484D; border-radius: 17px; padding: 0 16px;"
            " font-size: 13px; background: white; }"
            "QPushButton:focus { background: #FDECEC; }"));
        connect(m_unbind, &QPushButton::clicked, this, &DeviceRow::unbindRequested);
        row->addWidget(m_unbind, 0, Qt::AlignVCenter);
    }
    setAccessibleName(QStringList{name, local ? s.currentDevice() : QString(), m_os->text()}.join(QLatin1Char(' ')));
}

void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset keeps the smoothed edge inside the widget: a row of 300 by 80 fills 299
    // by 79, starting at 0.5, 0.5. The translucent background lets the page show at the corners.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, Qt::white);
}

DeviceManagerPage::DeviceManagerPage(DeviceManagerController* controller, QWidget* parent)
    : AccountScaffold(S::current().device_management(), parent), m_controller(controller) {
    const S s = S::current();
    setObjectName(QStringLiteral("deviceManagerPage"));

    m_reload = new QPushButton(QStringLiteral("\u21BB"), appBar());
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    // An icon: screen readers and the tooltip name what it does.
    m_reload->setAccessibleName(s.reload_list());
    m_reload->setToolTip(s.reload_list());
    m_reload->setFlat(true);
    m_reload->setFixedSize(40, 40);
    m_reload->setCursor(Qt::PointingHandCursor);
    m_reload->setStyleSheet(QStringLiteral("QPushButton { font-size: 22px; color: #1C3957; border: none; }"
                                           "QPushButton:focus { background: #E8EDF3; border-radius: 20px; }"));
    appBar()->layout()->addWidget(m_reload);
    // The button and F5 share this throttled call. It captures the guarded pointer, not the page,
    // and does nothing once the controller is gone.
    auto reload = throttle([c = m_controller] {
        if (c) c->getDeviceList();
    });
    connect(m_reload, &QPushButton::clicked, this, [reload] { reload(); });
    auto* f5 = new QShortcut(QKeySequence::Refresh, this);
    connect(f5, &QShortcut::activated, this, [reload] { reload(); });

    // Returning to the root comes first, then the shop tab is chosen. The action captures nothing
    // from the page, since popping the route may end it.
    m_banner = new MembershipBanner(throttle([] {
                                        RouteUtils::popToRoot();
                                        BottomNavUtils::jumpTo(MyAccountController::kShopTab);
                                    }),
                                    bodyWidget());
    body()->addWidget(m_banner);
    m_heading = label(s.bound_devices(), 17, QFont::DemiBold, kText, bodyWidget());
    body()->addWidget(m_heading);
    m_max = label(QString(), 13, QFont::Normal, kMuted, bodyWidget());
    m_max->setObjectName(QStringLiteral("maxDevices"));
    body()->addWidget(m_max);
    m_list = new QWidget(bodyWidget());
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    body()->addWidget(m_list);
    body()->addStretch(1);

    if (m_controller) {
        // Rebuilds only when the combined value of the controller's ids differs from the one last
        // drawn, so a notification that changes none of them costs no new rows.
        m_controller->addListener(this, [this] {
            const int v = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
            if (v != m_value) rebuildList();
        });
    }
    rebuildList();
}

QList<DeviceRow*> DeviceManagerPage::rows() const {
    return m_list->findChildren<DeviceRow*>(Qt::FindDirectChildrenOnly);
}

void DeviceManagerPage::rebuildList() {
    const S s = S::current();
    // Remembered before drawing, so the listener can tell later changes from the state shown here.
    if (m_controller) m_value = m_controller->getMultiIdValue(m_controller->shouldNotifyIds());
    const QString maxText = s.max_devices() + QLatin1Char(' ') + QString::number(DeviceManagerController::maxDevices());
    m_max->setText(maxText);
    m_max->setAccessibleName(maxText);
    // Old rows are hidden at once, which takes them out of the layout's space, but deleted only
    // from the event loop. A rebuild set off by a row's own button therefore doesn't destroy the
    // sender during its signal. Until then rows() still returns them beside the new ones.
    for (DeviceRow* r : rows()) {
        r->hide();
        r->deleteLater();
    }
    if (!m_controller) return;
    for (const DeviceModel& d : m_controller->devices()) {
        const QString id = d.deviceUniqueId.value_or(QString());
        auto* row = new DeviceRow(d, DeviceManagerController::localDevice(id), m_list);
        // The identifier is copied because d refers into the controller's vector, which a reload
        // replaces while this row may still be clickable.
        connect(row, &DeviceRow::unbindRequested, this, [c = m_controller, id] {
            if (c) c->unBindDevice(id);
        });
        m_listLayout->addWidget(row);
    }
}

// Texts set once in the constructor are renewed by hand, while the rows and the device limit get
// theirs from rebuildList. The banner is left out as it handles change events itself.
void DeviceManagerPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        const S s = S::current();
        appBar()->setTitle(s.device_management());
        m_heading->setText(s.bound_devices());
        m_reload->setAccessibleName(s.reload_list());
        m_reload->setToolTip(s.reload_list());
        rebuildList();
    }
    AccountScaffold::changeEvent(event);
}
