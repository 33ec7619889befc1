/*
 * Holds the fixed table of paths and turns each entry into a route: the one a page provided, or a
 * placeholder showing the arguments it was opened with. Order matters at start-up: pages provide
 * their routes, then initRoute() runs the registration and builds the router with the observers
 * and the redirect. After that the RouteUtils calls fetch the router from RouteRegisterImpl each
 * time and forward to it. Tab switching is separate from the router and goes through a callback
 * that the shell registers.
 */
#include "app/router/route_utils.h"

#include "app/router/app_router.h"
#include "app/router/bottom_nav_utils.h"
#include "app/router/placeholder_page.h"
#include "app/router/route_args.h"
#include "app/router/route_providers.h"
#include "app/router/route_register_impl.h"
#include "common_utils/storage/storage_util.h"
#include "tressel_utils/lifecycle_route_observer.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

// ---- providers ----

namespace {
// A function-local static is created on first use, so routes can be provided even while other
// files' globals are still being initialised.
QHash<QString, std::shared_ptr<BaseRoute>>& providers() {
    static QHash<QString, std::shared_ptr<BaseRoute>> map;
    return map;
}
}  // namespace

void RouteProviders::provide(std::shared_ptr<BaseRoute> route) {
    // A null route is ignored, and a later route for the same path replaces the earlier one.
    if (route) providers().insert(route->path(), std::move(route));
}

std::shared_ptr<BaseRoute> RouteProviders::provided(const QString& path) {
    return providers().value(path);
}

void RouteProviders::clearForTesting() {
    providers().clear();
}

// ---- the route table ----

namespace {
enum class Kind { state, plain };

// The page kind is used only for state placeholders. A plain placeholder is a CommonRoute, which
// keeps the default kind, and a provided route brings its own.
struct TableRoute {
    const char* path;
    Kind kind;
    RouteKind page;
};

// In registration order.
constexpr TableRoute kTable[] = {
    {"/", Kind::state, RouteKind::page},
    {"/login", Kind::state, RouteKind::fullscreenDialog},
    {"/register", Kind::state, RouteKind::page},
    {"/forget", Kind::state, RouteKind::page},
    {"/myOrder", Kind::state, RouteKind::page},
    {"/myBenefits", Kind::state, RouteKind::page},
    {"/myAccount", Kind::state, RouteKind::page},
    {"/superLotto", Kind::state, RouteKind::page},
    {"/redeemCode", Kind::state, RouteKind::page},
    {"/webView", Kind::plain, RouteKind::page},
    {"/preventLoss", Kind::plain, RouteKind::page},
    {"/message", Kind::state, RouteKind::page},
    {"/messageDetail", Kind::state, RouteKind::page},
    {"/setAccount", Kind::state, RouteKind::page},
    {"/deviceManager", Kind::state, RouteKind::page},
    {"/setEmail", Kind::state, RouteKind::page},
    {"/setMobile", Kind::state, RouteKind::page},
    {"/changePwd", Kind::state, RouteKind::page},
    {"/dailyCheckIn", Kind::state, RouteKind::page},
    {"/setResult", Kind::plain, RouteKind::page},
    {"/zjAd", Kind::plain, RouteKind::page},
};

QString compact(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// What the placeholder shows under its path: the arguments as the page will read them.
// Null when the arguments cannot build the page.
std::optional<QString> placeholderDetails(const QString& path, const QVariant& extra) {
    if (path == QLatin1String("/webView")) {
        const auto a = RouteArgs::webView(extra);
        if (!a) return std::nullopt;
        return compact({{QStringLiteral("title"), a->title}, {QStringLiteral("url"), a->url}});
    }
    if (path == QLatin1String("/messageDetail")) {
        const auto id = RouteArgs::messageId(extra);
        if (!id) return std::nullopt;
        return compact({{QStringLiteral("messageId"), *id}});
    }
    // These two never refuse: without a map, or without a bool under the key, the flag is shown as
    // false.
    if (path == QLatin1String("/setEmail") || path == QLatin1String("/setMobile"))
        return compact({{QStringLiteral("isChange"), RouteArgs::isChange(extra)}});
    if (path == QLatin1String("/setResult")) {
        const auto a = RouteArgs::setResult(extra);
        if (!a) return std::nullopt;
        // The type is always present and the account only when given, so a map with just account
        // "a" shows {"account":"a","type":"setAccountSuccess"}.
        QVariantMap m{{QStringLiteral("type"), a->type}};
        if (a->account) m.insert(QStringLiteral("account"), *a->account);
        return compact(m);
    }
    // Empty and not null, so the remaining paths open whatever was passed with the navigation.
    return QString();
}

std::shared_ptr<BaseRoute> placeholderRoute(const TableRoute& entry) {
    const QString path = QString::fromLatin1(entry.path);
    if (entry.kind == Kind::plain) {
        // The path is captured by value because the route keeps this function long after the table
        // entry's local string is gone. Null details become a null page, which reports that the
        // arguments do not fit.
        return std::make_shared<CommonRoute>(path, [path](QWidget*, const RouterState& state) -> QWidget* {
            const auto details = placeholderDetails(path, state.extra);
            return details ? new PlaceholderPage(path, *details) : nullptr;
        });
    }
    // The view builder receives only the controller, so the factory leaves the text here for it.
    // Both functions share this one string per route, and each successful factory call overwrites
    // it; refused arguments leave it unchanged.
    auto details = std::make_shared<QString>();
    return std::make_shared<CommonStateRoute<PlaceholderController>>(
        path,
        [path, details](QWidget*, const RouterState& state) -> PlaceholderController* {
            const auto d = placeholderDetails(path, state.extra);
            if (!d) return nullptr;
            *details = *d;
            return new PlaceholderController;
        },
        [path, details](PlaceholderController*) { return new PlaceholderPage(path, *details); }, entry.page);
}
}  // namespace

const QStringList& AppRouteConfig::guardedPaths() {
    static const QStringList paths{QStringLiteral("/myAccount"),     QStringLiteral("/myOrder"),
                                   QStringLiteral("/myBenefits"),    QStringLiteral("/redeemCode"),
                                   QStringLiteral("/deviceManager"), QStringLiteral("/dailyCheckIn")};
    return paths;
}

std::optional<QString> AppRouteConfig::loginGuard(const RouterState& state) {
    // The path has no query, so "/myOrder?tab=2" is guarded just like "/myOrder". "/login" is not
    // in the list, so the guard does not redirect its own target. The sign-in state is read only
    // for guarded paths.
    if (guardedPaths().contains(state.path) && !StorageUtil::isLogin()) return QStringLiteral("/login");
    return std::nullopt;
}

void AppRouteConfig::registerTableRoutes() {
    for (const TableRoute& entry : kTable) {
        auto route = RouteProviders::provided(QString::fromLatin1(entry.path));
        // The lookup happens once, here: a route provided after this loop has run does not replace
        // its placeholder, and a provided path that is not in the table is not registered by it.
        RouteRegisterImpl::instance().registerRoute(route ? route : placeholderRoute(entry));
    }
}

AppRouteConfig AppRouteConfig::standard() {
    AppRouteConfig c;
    c.registerRoute = &AppRouteConfig::registerTableRoutes;
    c.observers = {&LifecycleRouteObserver::instance()};
    c.routeRedirect = &AppRouteConfig::loginGuard;
    return c;
}

// ---- navigation ----

namespace {
// Null until initRoute() has run and again after resetForTesting(). The callers check for it, so
// early navigation does nothing or returns false instead of crashing.
AppRouter* router() {
    return RouteRegisterImpl::instance().routeConfig();
}
}  // namespace

void RouteUtils::initRoute(const AppRouteConfig& config) {
    // The routes go into the registry before the router is built from the configuration.
    // Registration may be left empty, in which case the registry stays as it is.
    if (config.registerRoute) config.registerRoute();
    RouteRegisterImpl::instance().setRouteConfig(
        std::make_unique<AppRouter>(QStringLiteral("/"), config.observers, config.routeRedirect));
}

void RouteUtils::go(const QString& location, QVariant extra) {
    if (auto* r = router()) r->go(location, std::move(extra));
}

QCoro::Task<QVariant> RouteUtils::push(const QString& location, QVariant extra) {
    if (auto* r = router()) return r->push(location, std::move(extra));
    // Without a router the caller still gets a task it can await, and it ends with an invalid
    // QVariant. The lambda captures nothing, so its coroutine does not depend on the temporary
    // lambda object.
    return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
}

void RouteUtils::replace(const QString& location, QVariant extra) {
    if (auto* r = router()) r->replace(location, std::move(extra));
}

bool RouteUtils::pop(QVariant result) {
    auto* r = router();
    return r && r->pop(std::move(result));
}

bool RouteUtils::canPop() {
    auto* r = router();
    return r && r->canPop();
}

void RouteUtils::popToRoot() {
    if (auto* r = router()) r->popToRoot();
}

QWidget* RouteUtils::navContext() {
    return RouteRegisterImpl::instance().navigatorKey().currentContext();
}

// ---- the shell's tabs ----

namespace {
// The QPointer clears itself when the shell widget is deleted, which is how the shell is forgotten
// without an explicit call.
struct Shell {
    QPointer<QWidget> widget;
    std::function<void(int)> jump;
};
Shell& shell() {
    static Shell s;
    return s;
}
}  // namespace

void BottomNavUtils::jumpTo(int index) {
    // The callback stays stored after the widget is gone and may refer to it, so the widget is
    // checked before each jump.
    if (!shell().widget || !shell().jump) return;
    shell().jump(index);
}

void BottomNavUtils::setShell(QWidget* widget, std::function<void(int)> jump) {
    // A new shell replaces the former one, and passing a null widget switches tab jumps off.
    shell().widget = widget;
    shell().jump = std::move(jump);
}
