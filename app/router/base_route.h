#pragma once
// The route kinds: a location such as "/login" and how its page is built. A plain route
// builds a view; a state route also creates the page's controller and keeps it in the
// page's holder for the life of the page.

#include "tressel_utils/widgets/provider_state_builder.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <QString>
#include <QUrlQuery>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// What the router knows of one navigation.
struct RouterState {
    QString location;  // as asked for, query included
    QString path;      // without the query
    QUrlQuery query;
    QVariant extra;  // the arguments passed with the navigation

    static RouterState from(const QString& location, QVariant extra = {});
};

class BaseRoute {
public:
    virtual ~BaseRoute() = default;
    const QString& path() const { return m_path; }
    // "StateRoute_" / "CommonRoute_" + the path with every "/" removed.
    virtual QString name() const = 0;
    // The page widget, or null when the arguments cannot build it.
    virtual QWidget* build(QWidget* context, const RouterState& state) const = 0;
    // How the page is shown (a normal page unless a page builder says otherwise).
    virtual RouteKind pageKind() const { return RouteKind::page; }

    static QString nameFor(const QString& prefix, const QString& path);

protected:
    explicit BaseRoute(QString path) : m_path(std::move(path)) {}

private:
    QString m_path;
};

class CommonRoute final : public BaseRoute {
public:
    using Builder = std::function<QWidget*(QWidget* context, const RouterState& state)>;
    CommonRoute(QString path, Builder builder) : BaseRoute(std::move(path)), m_builder(std::move(builder)) {}

    QString name() const override { return nameFor(QStringLiteral("CommonRoute_"), path()); }
    QWidget* build(QWidget* context, const RouterState& state) const override {
        return m_builder ? m_builder(context, state) : nullptr;
    }

private:
    Builder m_builder;
};

template <class C>
class CommonStateRoute final : public BaseRoute {
public:
    // Null from the factory means the arguments cannot build the controller.
    using ControllerFactory = std::function<C*(QWidget* context, const RouterState& state)>;
    using ViewBuilder = std::function<QWidget*(C* controller)>;

    CommonStateRoute(QString path, ControllerFactory factory, ViewBuilder view,
                     std::optional<RouteKind> pageKind = std::nullopt)
        : BaseRoute(std::move(path)), m_factory(std::move(factory)), m_view(std::move(view)), m_pageKind(pageKind) {}

    QString name() const override { return nameFor(QStringLiteral("StateRoute_"), path()); }
    RouteKind pageKind() const override { return m_pageKind.value_or(RouteKind::page); }

    QWidget* build(QWidget* context, const RouterState& state) const override {
        if (!m_factory) return nullptr;
        C* controller = m_factory(context, state);
        if (!controller) return nullptr;
        return new ProviderStateBuilder<C>(
            std::nullopt, [controller] { return controller; }, m_view);
    }

private:
    ControllerFactory m_factory;
    ViewBuilder m_view;
    std::optional<RouteKind> m_pageKind;
};
