/*
 * Sets up theme and language, then mounts the router's navigator inside the root controller's
 * builder. The first set-up, theme changes and language switches all meet in applyTheme(), which
 * reads the current language type anew each time.
 */
#include "app/root/my_app.h"

#include "app/root/root_controller.h"
#include "app/router/app_router.h"
#include "app/router/route_register_impl.h"
#include "app_assets/app_locale.h"
#include "app_assets/locale_utils.h"
#include "tressel_utils/widgets/provider_state_builder.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <QEvent>
#include <QVBoxLayout>

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myApp"));
    // Created first because applyTheme() and event() use it without a null check.
    m_theme = new AppThemeState(this);
    AppLocale::setupLocale(LocaleUtils::instance().locale());
    AppLocaleHolder::instance().setupLocal(this, LocaleUtils::instance().locale());
    applyTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_root = new ProviderStateBuilder<RootController>(
        std::nullopt, [] { return new RootController; },
        [this](RootController*) -> QWidget* {
            AppRouter* router = RouteRegisterImpl::instance().routeConfig();
            // Without a router the builder gets a null page and navigator() returns null.
            m_navigator = router ? router->navigator() : nullptr;
            return m_navigator.data();
        },
        this);
    layout->addWidget(m_root);

    connect(m_theme, &AppThemeState::themeChanged, this, [this] { applyTheme(); });
}

RouteNavigator* MyApp::navigator() const {
    return m_navigator.data();
}

RootController* MyApp::rootController() const {
    return m_root ? m_root->controller() : nullptr;
}

bool MyApp::event(QEvent* event) {
    // The font follows the language, so a switch rebuilds the theme too.
    if (event->type() == QEvent::LanguageChange) applyTheme();
    // A system change goes to the theme state, whose themeChanged signal leads back to
    // applyTheme().
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)
        m_theme->platformBrightnessChanged();
    return QWidget::event(event);
}

void MyApp::applyTheme() {
    m_theme->applyTo(this, LocaleUtils::instance().langType());
}
