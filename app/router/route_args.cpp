/*
 * Reads typed arguments out of the loose variant a navigation carries. Each reader first requires
 * a QVariantMap and then accepts a value only if its stored type is exactly the expected one;
 * nothing is converted.
 */
#include "app/router/route_args.h"

#include <QVariantMap>

namespace {
bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}
bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}
}  // namespace

std::optional<WebViewArgs> RouteArgs::webView(const QVariant& extra) {
    if (!isMap(extra)) return std::nullopt;
    const QVariantMap m = extra.toMap();
    WebViewArgs a;
    if (isText(m.value(QStringLiteral("title")))) a.title = m.value(QStringLiteral("title")).toString();
    if (isText(m.value(QStringLiteral("url")))) a.url = m.value(QStringLiteral("url")).toString();
    return a;
}

std::optional<QString> RouteArgs::messageId(const QVariant& extra) {
    if (!isMap(extra)) return std::nullopt;
    const QVariant id = extra.toMap().value(QStringLiteral("messageId"));
    // A missing key gives an invalid variant and fails here too, but an empty text passes.
    if (!isText(id)) return std::nullopt;
    return id.toString();
}

bool RouteArgs::isChange(const QVariant& extra) {
    if (!isMap(extra)) return false;
    const QVariant v = extra.toMap().value(QStringLiteral("isChange"));
    // The text "true" or the number 1 reads as false.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<SetResultArgs> RouteArgs::setResult(const QVariant& extra) {
    if (!isMap(extra)) return std::nullopt;
    const QVariantMap m = extra.toMap();
    SetResultArgs a;
    if (isText(m.value(QStringLiteral("account")))) a.account = m.value(QStringLiteral("account")).toString();
    const QVariant type = m.value(QStringLiteral("type"));
    // An empty type keeps the default, whereas an empty account is taken as given.
    if (isText(type) && !type.toString().isEmpty()) a.type = type.toString();
    return a;
}
