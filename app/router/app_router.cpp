/*
 * Turns a location into a page on the navigator's stack. go(), push() and replace() take the same
 * path: navigator() makes sure the navigator exists and has been given the initial page, build()
 * applies redirects and creates the page, and the navigator then changes its stack. The navigator
 * is made on first use, while pop(), canPop() and stackNames() only look at one that already
 * exists.
 */
#include "app/router/app_router.h"

#include "app/router/route_error_page.h"
#include "app/router/route_register_impl.h"
#include "tressel_utils/widgets/route_navigator.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouter, "velunar.router")

AppRouter::AppRouter(QString initialLocation, QList<NavigatorObserver*> observers, Redirect redirect)
    : m_initialLocation(std::move(initialLocation)),
      m_observers(std::move(observers)),
      m_redirect(std::move(redirect)) {}

AppRouter::~AppRouter() {
    if (m_navigator) {
        // Observers are taken off first because a mounted navigator can outlive the router.
        for (NavigatorObserver* o : m_observers) m_navigator->removeObserver(o);
        // The navigator belongs to the root view once mounted; a lone one goes with us.
        if (!m_navigator->parent()) delete m_navigator.data();
    }
}

RouteNavigator* AppRouter::navigatorKeyTarget() {
    if (!m_navigator) {
        m_navigator = new RouteNavigator;
        m_navigator->setObjectName(QStringLiteral("rootNavigator"));
        for (NavigatorObserver* o : m_observers) m_navigator->addObserver(o);
        RouteRegisterImpl::instance().navigatorKey().attach(m_navigator);
    }
    return m_navigator;
}

RouteNavigator* AppRouter::navigator() {
    navigatorKeyTarget();
    ensureStarted();
    return m_navigator;
}

void AppRouter::ensureStarted() {
    if (m_started || !m_navigator) return;
    // Set before build(), so a page that asks for navigator() while it is being built does not
    // push the initial page again.
    m_started = true;
    Built b = build(m_initialLocation, {});
    m_navigator->pushRoute(b.page, b.name, b.extra, b.kind, RouteOptions{.animate = false});
}

// Without a redirect the location comes back unchanged. Two places that send to each other cannot
// hang the loop: starting at /a, with /a leading to /b and back, the five hops end at /b.
QString AppRouter::resolve(const QString& location) const {
    QString current = location;
    // A redirect may lead to another guarded place; a few hops are plenty.
    for (int hop = 0; hop < 5 && m_redirect; ++hop) {
        const auto next = m_redirect(RouterState::from(current));
        if (!next || *next == current) break;
        current = *next;
    }
    return current;
}

AppRouter::Built AppRouter::build(const QString& location, QVariant extra) const {
    const QString target = resolve(location);
    Built b;
    // A redirected navigation does not carry the arguments meant for the first place.
    b.extra = target == location ? std::move(extra) : QVariant();
    const RouterState state = RouterState::from(target, b.extra);
    const auto route = RouteRegisterImpl::instance().routeForPath(state.path);
    QWidget* context = m_navigator;
    if (route) {
        b.page = route->build(context, state);
        b.name = route->name();
        b.kind = route->pageKind();
    }
    // Covers both an unknown path and a route whose build() returned null, so callers get a page
    // either way.
    if (!b.page) {
        qCWarning(lcRouter) << "no page for" << target;
        b.page = new RouteErrorPage(target);
        b.name = QStringLiteral("RouteError");
        b.kind = RouteKind::page;
    }
    return b;
}

void AppRouter::go(const QString& location, QVariant extra) {
    RouteNavigator* nav = navigator();
    Built b = build(location, std::move(extra));
    // The predicate matches no route, so none of the old stack is kept.
    nav->pushAndRemoveUntil(
        b.page, b.name, b.extra, [](Route*) { return false; }, b.kind);
}

// Not a coroutine itself: the page is pushed before this returns, and the task handed back is the
// navigator's, for that route's result.
QCoro::Task<QVariant> AppRouter::push(const QString& location, QVariant extra) {
    RouteNavigator* nav = navigator();
    Built b = build(location, std::move(extra));
    Route* route = nav->pushRoute(b.page, b.name, b.extra, b.kind);
    return nav->result(route);
}

void AppRouter::replace(const QString& location, QVariant extra) {
    RouteNavigator* nav = navigator();
    Built b = build(location, std::move(extra));
    nav->replace(b.page, b.name, b.extra, b.kind);
}

bool AppRouter::pop(QVariant result) {
    return m_navigator && m_navigator->pop(std::move(result));
}

bool AppRouter::canPop() const {
    return m_navigator && m_navigator->canPop();
}

QStringList AppRouter::stackNames() const {
    QStringList out;
    if (!m_navigator) return out;
    for (Route* r : m_navigator->routes()) out << r->name();
    return out;
}
