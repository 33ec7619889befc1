#pragma once
// The root view: the app-wide RootController, the theme and language, and the router's
// navigator with the overlays on top.

#include "app_assets/theme_utils.h"

#include <QPointer>
#include <QWidget>

class RootController;
class RouteNavigator;
template <class C>
class ProviderStateBuilder;

class MyApp final : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);

    RootController* rootController() const;
    RouteNavigator* navigator() const;
    AppThemeState* themeState() const { return m_theme; }

protected:
    bool event(QEvent* event) override;

private:
    void applyTheme();

    AppThemeState* m_theme = nullptr;
    ProviderStateBuilder<RootController>* m_root = nullptr;
    QPointer<RouteNavigator> m_navigator;
};
