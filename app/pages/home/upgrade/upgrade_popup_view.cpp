/*
 * Builds the upgrade prompt as a fixed-width column and paints its rounded background. The forced
 * flag picks the explanation and decides whether a close button exists; the update button hands
 * the link to the browser.
 */
#include "app/pages/home/upgrade/upgrade_popup_view.h"

#include "app_assets/s.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/dialog_utils.h"
#include "common_widgets/primary_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

UpgradePopupView::UpgradePopupView(QString link, bool forced, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_forced(forced) {
    const S s = S::current();
    setObjectName(QStringLiteral("upgradePopup"));
    // With side margins of 24 px each, 292 px remain for the text, which wraps and grows
    // downwards.
    setFixedWidth(340);
    setAccessibleName(s.text(QStringLiteral("version_update")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->addStretch();
    // For a forced prompt m_close stays null, so code that uses it has to check.
    if (!m_forced) {
        m_close = new QToolButton(this);
        m_close->setText(QStringLiteral("✕"));
        m_close->setAccessibleName(s.text(QStringLiteral("close_prompt")));
        m_close->setToolTip(s.text(QStringLiteral("close_prompt")));
        m_close->setAutoRaise(true);
        m_close->setFocusPolicy(Qt::StrongFocus);
        connect(m_close, &QToolButton::clicked, this, [] { DialogUtils::dismiss(); });
        top->addWidget(m_close);
    } else {
        // Keeps the top row from collapsing when there is no button in it.
        top->addSpacing(24);
    }
    layout->addLayout(top);

    auto* title = new QLabel(s.text(QStringLiteral("version_update")), this);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    // Scaled from the inherited font, so the title follows the application's text size: 10 pt
    // becomes 13 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);

    auto* text =
        new QLabel(s.text(m_forced ? QStringLiteral("version_too_low") : QStringLiteral("not_latest_version")), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName(QStringLiteral("upgradeText"));
    layout->addWidget(text);

    m_update = new PrimaryButton(s.text(QStringLiteral("update_now")), this);
    m_update->setObjectName(QStringLiteral("updateNow"));
    m_update->setDefault(true);
    // The prompt stays: a forced one must, and an optional one is closed by its own button.
    connect(m_update, &QPushButton::clicked, this, [this] { UrlUtil::openUri(QUrl(m_link)); });
    layout->addWidget(m_update);

    // The cast gives both branches of the conditional a common type.
    setTabOrder(m_close ? static_cast<QWidget*>(m_close) : m_update, m_update);
    // Lets the keyboard trigger the update at once, without tabbing past the close button.
    m_update->setFocus();
}

void UpgradePopupView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Only the rounded shape is filled; the corners outside it are left unpainted.
    path.addRoundedRect(rect(), 14, 14);
    p.fillPath(path, palette().color(QPalette::Window));
}
