#pragma once
// The router: turns locations into pages on the root navigator, with a global redirect
// run before every navigation.

#include "app/router/base_route.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

class RouteNavigator;
class NavigatorObserver;

class AppRouter final : public QObject {
    Q_OBJECT
public:
    // The location to go to instead, or none.
    using Redirect = std::function<std::optional<QString>(const RouterState& state)>;

    AppRouter(QString initialLocation, QList<NavigatorObserver*> observers, Redirect redirect);
    ~AppRouter() override;

    // The navigator widget the root view shows; the initial page is put on it the first
    // time it is asked for.
    RouteNavigator* navigator();
    // The same navigator without its initial page: for holders of the navigator's key that
    // come before the root view, so the first page is built once, in the language and theme
    // the root view applies, not built and then rebuilt.
    RouteNavigator* navigatorKeyTarget();

    void go(const QString& location, QVariant extra = {});
    QCoro::Task<QVariant> push(const QString& location, QVariant extra = {});
    void replace(const QString& location, QVariant extra = {});
    bool pop(QVariant result = {});
    bool canPop() const;
    void popToRoot() { go(QStringLiteral("/")); }

    // The location after the redirect (what a navigation to `location` opens).
    QString resolve(const QString& location) const;
    // Stack of route names, bottom first (tests, diagnostics).
    QStringList stackNames() const;

private:
    struct Built {
        QWidget* page = nullptr;
        QString name;
        RouteKind kind = RouteKind::page;
        QVariant extra;
    };
    Built build(const QString& location, QVariant extra) const;
    void ensureStarted();

    QString m_initialLocation;
    QList<NavigatorObserver*> m_observers;
    Redirect m_redirect;
    QPointer<RouteNavigator> m_navigator;
    bool m_started = false;
};
