/*
 * Builds two simple pages, one for a route without its own screen and one for a location that
 * cannot be opened. Both are a column with a SimpleAppBar above one centred, wrapping label that
 * takes the remaining height. The bar is their link to navigation: its button pops through
 * RouteUtils, which also decides whether the button shows. Each page fixes its text in the
 * constructor, so another location needs another page.
 */
#include "app/router/placeholder_page.h"

#include "app/router/route_error_page.h"
#include "app/router/route_utils.h"
#include "app_assets/locale_utils.h"
#include "app_assets/theme_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SimpleAppBar::SimpleAppBar(QString title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    // Without auto-fill Qt would not paint the Window colour set below, and the parent's
    // background would show through the bar.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedHeight(64);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(8);
    m_back = new QPushButton(QStringLiteral("\u2039"), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setFlat(true);
    m_back->setFixedSize(40, 40);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(
        QStringLiteral("QPushButton { font-size: 28px; color: #1C3957; border: none; }"
                       "QPushButton:focus { background: #E8EDF3; border-radius: 20px; }"));
    connect(m_back, &QPushButton::clicked, this, [] { RouteUtils::pop(); });
    row->addWidget(m_back);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("appBarTitle"));
    m_title->setTextFormat(Qt::PlainText);  // titles may come from the backend
    // The font and colour are read once, for the language in use at construction. setTitle()
    // changes only the text and its accessible name.
    const AppThemeData theme = AppThemeData::light(LocaleUtils::instance().langType());
    m_title->setFont(theme.appBarTitleFont());
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, theme.appBarTitleColor);
    m_title->setPalette(tp);
    row->addWidget(m_title, 1);
    setTitle(title);
}

void SimpleAppBar::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void SimpleAppBar::showEvent(QShowEvent* event) {
    // Asked at each show and not in the constructor, so the button follows the navigation stack as
    // it is when the bar appears.
    m_back->setVisible(RouteUtils::canPop());
    QWidget::showEvent(event);
}

PlaceholderPage::PlaceholderPage(QString path, QString details, QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_details(std::move(details)) {
    setObjectName(QStringLiteral("placeholderPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The constructor's arguments have been moved from by now, so the members are read from here
    // on.
    column->addWidget(new SimpleAppBar(m_path, this));

    auto* body = new QLabel(this);
    body->setObjectName(QStringLiteral("placeholderBody"));
    body->setTextFormat(Qt::PlainText);  // a route and its arguments may come from a link or the backend
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // With path "/setEmail" and details {"isChange":false} the label has two lines; without
    // details it is the path alone, with no trailing line break.
    body->setText(m_details.isEmpty() ? m_path : m_path + QLatin1Char('\n') + m_details);
    body->setAccessibleName(body->text());
    QPalette bp = body->palette();
    bp.setColor(QPalette::WindowText, QColor(0x8A, 0x94, 0xA6));
    body->setPalette(bp);
    QFont f = body->font();
    f.setPixelSize(18);
    body->setFont(f);
    column->addWidget(body, 1);
}

RouteErrorPage::RouteErrorPage(const QString& location, QWidget* parent) : QWidget(parent), m_location(location) {
    setObjectName(QStringLiteral("routeErrorPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SimpleAppBar(QStringLiteral("Page Not Found"), this));
    auto* body = new QLabel(this);
    body->setTextFormat(Qt::PlainText);
    body->setText(QStringLiteral("No page for ") + location);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setAccessibleName(body->text());
    column->addWidget(body, 1);
}
