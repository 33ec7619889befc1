/*
 * Keeps the fixed table of tabs and a parallel table of page builders, both addressed by tab
 * index. setPage() fills a builder slot and page() reads it when a page is wanted, so a builder
 * set after that has no effect on a page already made. An empty slot falls back to a placeholder
 * that shows the tab's label.
 */
#include "app/pages/index/index_tabs.h"

#include "app/router/placeholder_page.h"
#include "app_assets/app_assets.h"
#include "app_assets/app_locale.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
std::array<IndexTabs::PageBuilder, IndexTabs::kCount>& builders() {
    // A function-local static is built on first use, so setPage() works even when called during
    // static initialization elsewhere.
    static std::array<IndexTabs::PageBuilder, IndexTabs::kCount> b;
    return b;
}

// A tab whose screen is not built yet: its label as title and body.
QWidget* tabPlaceholder(int index) {
    const QString key = IndexTabs::tabs()[size_t(index)].labelKey;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabPlaceholder_") + key);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new SimpleAppBar(QString(), page);
    column->addWidget(bar);
    auto* body = new QLabel(page);
    body->setAlignment(Qt::AlignCenter);
    QPalette p = body->palette();
    p.setColor(QPalette::WindowText, QColor(0x8A, 0x94, 0xA6));
    body->setPalette(p);
    QFont f = body->font();
    f.setPixelSize(18);
    body->setFont(f);
    column->addWidget(body, 1);
    // Title, body and accessible name get their text only in this callback. The raw pointers refer
    // to children of page, the object the binding is tied to.
    AppLocale::bind(page, [bar, body, key] {
        const QString label = S::current().text(key);
        bar->setTitle(label);
        body->setText(label);
        body->setAccessibleName(label);
    });
    return page;
}
}  // namespace

const std::array<IndexTab, IndexTabs::kCount>& IndexTabs::tabs() {
    // The row order must match the enum, since the position is the tab index. A missing row would
    // still compile and leave empty keys at the end.
    static const std::array<IndexTab, kCount> t{{
        {QStringLiteral("home"), AppAssets::svg(QStringLiteral("icon_tab_home")),
         AppAssets::svg(QStringLiteral("icon_tab_home_selected"))},
        {QStringLiteral("subscription"), AppAssets::svg(QStringLiteral("icon_tab_subscription")),
         AppAssets::svg(QStringLiteral("icon_tab_subscription_selected"))},
        {QStringLiteral("recommendations"), AppAssets::svg(QStringLiteral("icon_tab_recommend")),
         AppAssets::svg(QStringLiteral("icon_tab_recommend_selected"))},
        {QStringLiteral("notifications"), AppAssets::svg(QStringLiteral("icon_tab_message")),
         AppAssets::svg(QStringLiteral("icon_tab_message_selected"))},
        {QStringLiteral("myAccount"), AppAssets::svg(QStringLiteral("icon_tab_account")),
         AppAssets::svg(QStringLiteral("icon_tab_account_selected"))},
        {QStringLiteral("more"), AppAssets::svg(QStringLiteral("icon_tab_more")),
         AppAssets::svg(QStringLiteral("icon_tab_more_selected"))},
    }};
    return t;
}

void IndexTabs::setPage(int index, PageBuilder builder) {
    if (index < 0 || index >= kCount) return;
    builders()[size_t(index)] = std::move(builder);
}

IndexTabs::PageBuilder IndexTabs::page(int index) {
    // Out of range gives an empty function, and calling that throws std::bad_function_call, so
    // callers that invoke the result directly must stay within 0 to 5.
    if (index < 0 || index >= kCount) return {};
    if (builders()[size_t(index)]) return builders()[size_t(index)];
    return &tabPlaceholder;
}

void IndexTabs::resetForTesting() {
    for (auto& b : builders()) b = {};
}
