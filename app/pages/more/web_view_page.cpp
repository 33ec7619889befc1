/*
 * Shows one of two stacked bodies, one for an address handed to the system browser and one for a
 * failed attempt. The first showEvent queues load(), which checks the address, passes it to
 * UrlUtil::openUri and picks the body by the result; both buttons call load() again. The address
 * is fixed at construction, so a retry runs the same checks on the same text. hasFailed() derives
 * its answer from the current body, with no separate flag.
 */
#include "app/pages/more/web_view_page.h"

#include "app/router/placeholder_page.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "common_utils/utils/url_util.h"
#include "common_widgets/primary_button.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Two texts of this page only, outside the fixed message table (as the deep-link prompt's).
QString openedLine(bool chinese) {
    return chinese ? QStringLiteral("页面已在浏览器中打开。") : QStringLiteral("The page has opened in your browser.");
}
QString openText(bool chinese) {
    return chinese ? QStringLiteral("在浏览器中打开") : QStringLiteral("Open in Browser");
}

QLabel* icon(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFixedSize(64, 64);
    l->setPixmap(AppAssets::pixmap(AppAssets::svg(name), QSize(64, 64), parent->devicePixelRatioF()));
    l->setScaledContents(true);
    return l;
}

QLabel* text(QWidget* parent, int px, QColor color) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // shows the page's address, which may come from the service or a link
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}
}  // namespace

WebViewPage::WebViewPage(QString title, QString url, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_url(std::move(url)) {
    setObjectName(QStringLiteral("webViewPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SimpleAppBar(m_title, this));
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // Handed to the browser.
    m_opened = new QWidget(m_stack);
    auto* ob = new QVBoxLayout(m_opened);
    ob->setContentsMargins(32, 24, 32, 24);
    ob->setSpacing(12);
    ob->addStretch(1);
    ob->addWidget(icon(QStringLiteral("icon_web"), m_opened), 0, Qt::AlignHCenter);
    auto* openedText = text(m_opened, 16, QColor(0x1F, 0x1F, 0x1F));
    ob->addWidget(openedText);
    auto* address = text(m_opened, 13, QColor(0x8A, 0x94, 0xA6));
    address->setObjectName(QStringLiteral("webViewAddress"));
    address->setText(m_url);
    address->setAccessibleName(m_url);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ob->addWidget(address);
    m_open = new PrimaryButton(QString(), m_opened);
    m_open->setObjectName(QStringLiteral("openInBrowser"));
    m_open->setMinimumWidth(200);
    connect(m_open, &QPushButton::clicked, this, &WebViewPage::load);
    ob->addWidget(m_open, 0, Qt::AlignHCenter);
    ob->addStretch(2);
    // Added first, so QStackedWidget shows this body until load() has run; hasFailed() is
    // therefore false before the first attempt.
    m_stack->addWidget(m_opened);

    // The failure view.
    m_failed = new QWidget(m_stack);
    auto* fb = new QVBoxLayout(m_failed);
    fb->setContentsMargins(32, 24, 32, 24);
    fb->setSpacing(10);
    fb->addStretch(1);
    fb->addWidget(icon(QStringLiteral("icon_wifi_off"), m_failed), 0, Qt::AlignHCenter);
    auto* failedText = text(m_failed, 16, QColor(0x1F, 0x1F, 0x1F));
    failedText->setText(QStringLiteral("页面加载失败"));
    failedText->setAccessibleName(failedText->text());
    fb->addWidget(failedText);
    auto* why = text(m_failed, 13, QColor(0x8A, 0x94, 0xA6));
    why->setObjectName(QStringLiteral("webViewFailure"));
    why->setText(m_url);
    why->setAccessibleName(m_url);
    // With an empty address the label is hidden, so it takes no room between the message and the
    // reload button.
    why->setVisible(!m_url.isEmpty());
    fb->addWidget(why);
    m_reload = new QPushButton(AppAssets::icon(AppAssets::svg(QStringLiteral("icon_refresh"))),
                               QStringLiteral("重新加载"), m_failed);
    m_reload->setObjectName(QStringLiteral("reload"));
    m_reload->setAccessibleName(m_reload->text());
    m_reload->setFlat(true);
    m_reload->setCursor(Qt::PointingHandCursor);
    m_reload->setStyleSheet(
        QStringLiteral("QPushButton { color: #2F6BFF; font-size: 14px; border: none; padding: 6px 12px; }"
                       "QPushButton:hover, QPushButton:focus { background: #E8EDF3; border-radius: 8px; }"));
    connect(m_reload, &QPushButton::clicked, this, &WebViewPage::load);
    fb->addWidget(m_reload, 0, Qt::AlignHCenter);
    fb->addStretch(2);
    m_stack->addWidget(m_failed);

    // Only the two texts of the opened body follow the language; the title comes from the caller
    // and the failure texts are fixed.
    AppLocale::bind(this, [this, openedText] {
        const bool chinese = LocaleUtils::instance().isChinese();
        openedText->setText(openedLine(chinese));
        openedText->setAccessibleName(openedText->text());
        m_open->setText(openText(chinese));
        m_open->setAccessibleName(m_open->text());
    });
}

bool WebViewPage::hasFailed() const {
    return m_stack->currentWidget() == m_failed;
}

void WebViewPage::load() {
    // Counts every attempt, including those refused before the browser is asked.
    ++m_loads;
    // Outer spaces are trimmed, then strict parsing refuses malformed text instead of repairing
    // it. "example.com/a" parses as a relative path with an empty scheme, so the && chain stops
    // before openUri and the failure body appears.
    const QUrl url(m_url.trimmed(), QUrl::StrictMode);
    // An address without a scheme cannot be loaded; UrlUtil refuses what is not a web
    // address and tells the user when the browser does not open.
    const bool opened = url.isValid() && !url.scheme().isEmpty() && UrlUtil::openUri(url);
    m_stack->setCurrentWidget(opened ? m_opened : m_failed);
    QWidget* focus = opened ? static_cast<QWidget*>(m_open) : m_reload;
    // Focus goes to the button that repeats the attempt, after its body has become the current
    // one. A load() on a page that is not visible changes the body but leaves the focus alone.
    if (isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

void WebViewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page gets a show event each time it reappears; without this guard the browser would open
    // again on every return. The flag is set before the timer is queued, so a second show event
    // cannot queue another load. The timer has the page as its context and does not fire once the
    // page is destroyed.
    if (m_started) return;
    m_started = true;
    // After the page is on screen, so the browser does not open over a blank window.
    QTimer::singleShot(0, this, [this] { load(); });
}
