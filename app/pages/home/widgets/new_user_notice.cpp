/*
 * Shows a fixed-width white card with a title, a piece of advice and two controls that close it.
 * The constructor builds everything, and both controls lead to the same close routine. That
 * routine dismisses the overlay holding the notice or, when there is none, removes the notice
 * itself.
 */
#include "app/pages/home/widgets/new_user_notice.h"

#include "app/pages/home/widgets/home_style.h"
#include "app_assets/s.h"
#include "common_widgets/overlay_widgets.h"
#include "common_widgets/primary_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using namespace home_style;

namespace {
QIcon crossIcon() {
    QPixmap pm(QSize(36, 36));
    // 36 real pixels at ratio 2 make an 18x18 drawing area, the same as the icon size set on the
    // button. The strokes run from 4 to 14, leaving a margin of 4 on each side.
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kMuted, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(14, 14));
    p.drawLine(QPointF(14, 4), QPointF(4, 14));
    return QIcon(pm);
}
}  // namespace

NewUserNotice::NewUserNotice(QWidget* parent)
    : QWidget(parent),
      m_closeIcon(new QToolButton(this)),
      m_closeButton(new PrimaryButton(QString(), this)),
      m_title(new QLabel(this)),
      m_text(new QLabel(this)) {
    setObjectName(QStringLiteral("newUserNotice"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(340);
    const S s = S::current();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 14, 14, 22);
    column->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    m_closeIcon->setObjectName(QStringLiteral("noticeCloseIcon"));
    m_closeIcon->setAutoRaise(true);
    m_closeIcon->setIcon(crossIcon());
    m_closeIcon->setIconSize(QSize(18, 18));
    m_closeIcon->setFocusPolicy(Qt::StrongFocus);
    m_closeIcon->setCursor(Qt::PointingHandCursor);
    m_closeIcon->setAccessibleName(s.close_prompt());
    m_closeIcon->setToolTip(s.close_prompt());
    top->addWidget(m_closeIcon);
    column->addLayout(top);

    m_title->setText(s.new_user_tip());
    m_title->setAccessibleName(s.new_user_tip());
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(sized(QFont(), 18, QFont::DemiBold));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, kPrimary);
    m_title->setPalette(pal);
    column->addWidget(m_title);

    m_text->setText(s.no_other_vpn());
    m_text->setAccessibleName(s.no_other_vpn());
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(sized(QFont(), 14));
    pal.setColor(QPalette::WindowText, kText);
    m_text->setPalette(pal);
    // The column has margins of 24 on the left and 14 on the right, which puts the close icon
    // nearer the corner. The extra 10 here brings the text back to 24 on both sides, so it is
    // centred in the card.
    m_text->setContentsMargins(0, 0, 10, 6);
    column->addWidget(m_text);

    m_closeButton->setObjectName(QStringLiteral("noticeCloseButton"));
    m_closeButton->setText(s.close_prompt());
    m_closeButton->setAccessibleName(s.close_prompt());
    // The member is declared as a plain QPushButton, which has no setColor. The cast is valid
    // because the initializer list creates a PrimaryButton; change one and the other must follow.
    static_cast<PrimaryButton*>(m_closeButton)->setColor(kPrimary);
    column->addWidget(m_closeButton, 0, Qt::AlignHCenter);

    connect(m_closeIcon, &QToolButton::clicked, this, [this] { close(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { close(); });
    // Comes after all texts are set: the width is fixed at 340, so the content decides only the
    // height.
    adjustSize();
}

// Hides QWidget::close, so the click handlers in the constructor end up here.
void NewUserNotice::close() {
    // Searches upwards from the parent, so the nearest enclosing overlay is the one dismissed. The
    // return right after it leaves the notice's end to the overlay.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<Overlay*>(w)) {
            overlay->dismiss();
            return;
        }
    }
    hide();
    // Deletion is deferred because this runs inside the click signal of one of the notice's own
    // child buttons.
    deleteLater();
}

void NewUserNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    // The translucent background leaves the widget unpainted, so this fill is the whole card;
    // outside its rounded corners whatever lies behind stays visible.
    p.fillPath(path, Qt::white);
}
