#pragma once
// The arguments of the routes that take any, read from what a navigation carries.

#include <QString>
#include <QVariant>

#include <optional>

struct WebViewArgs {
    QString title;
    QString url;
};

struct SetResultArgs {
    std::optional<QString> account;
    QString type = QStringLiteral("setAccountSuccess");
};

struct RouteArgs final {
    // "/webView": a map; "title" and "url" default to empty. Not a map: none.
    static std::optional<WebViewArgs> webView(const QVariant& extra);
    // "/messageDetail": a map with a text "messageId"; anything else: none.
    static std::optional<QString> messageId(const QVariant& extra);
    // "/setEmail", "/setMobile": an optional map with the flag "isChange" (default false).
    static bool isChange(const QVariant& extra);
    // "/setResult": a map; "account" optional, "type" defaults to the account-set result.
    static std::optional<SetResultArgs> setResult(const QVariant& extra);

    RouteArgs() = delete;
};
