/*
 * Builds a static page: an app bar above one centred grey line, both filled with text in the
 * current language by the AppLocale::bind callback.
 */
#include "app/pages/more/zj_ad_page.h"

#include "app/router/placeholder_page.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "app_assets/s.h"

#include <QLabel>
#include <QVBoxLayout>

ZjAdPage::ZjAdPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zjAdPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new SimpleAppBar(QString(), this);
    column->addWidget(bar);
    auto* body = new QLabel(this);
    body->setObjectName(QStringLiteral("zjAdBody"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setContentsMargins(24, 0, 24, 0);
    QPalette p = body->palette();
    p.setColor(QPalette::WindowText, QColor(0x8A, 0x94, 0xA6));
    body->setPalette(p);
    QFont f = body->font();
    f.setPixelSize(16);
    body->setFont(f);
    // The stretch gives the label all the height below the bar, so its centred text sits in the
    // middle of the page.
    column->addWidget(body, 1);
    // The bar and the label are children of the page, so the captured pointers last as long as it
    // does.
    AppLocale::bind(this, [bar, body] {
        const S s = S::current();
        bar->setTitle(s.video_ad());
        // Not in the fixed message table: a text of the desktop build only.
        body->setText(LocaleUtils::instance().isChinese()
                          ? QStringLiteral("桌面版暂不提供视频广告。")
                          : QStringLiteral("Video ads are not available on the desktop."));
        body->setAccessibleName(body->text());
    });
}
