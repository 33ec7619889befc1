/*
 * Splits a location at its first "?" and forms route names, so "/login?a=1" has path "/login" and
 * query "a=1", while no "?" leaves the query empty.
 */
#include "app/router/base_route.h"

RouterState RouterState::from(const QString& location, QVariant extra) {
    RouterState s;
    s.location = location;
    const qsizetype q = location.indexOf(QLatin1Char('?'));
    s.path = q < 0 ? location : location.left(q);
    if (q >= 0) s.query = QUrlQuery(location.mid(q + 1));
    s.extra = std::move(extra);
    return s;
}

QString BaseRoute::nameFor(const QString& prefix, const QString& path) {
    QString bare = path;
    bare.remove(QLatin1Char('/'));
    return prefix + bare;
}
