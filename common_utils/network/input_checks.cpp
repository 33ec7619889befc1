/*
 * Answers yes or no about strings and URLs by scanning characters and comparing parts; nothing is
 * changed, stored or looked up on the network. The token checks put length limits around one
 * shared character list, and the origin check builds on the loopback check.
 */
#include "common_utils/network/input_checks.h"

#include <QHostAddress>

namespace InputChecks {

// A tab counts as well; characters from 0x80 up do not.
bool hasControlChar(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f) {
            return true;
        }
    }
    return false;
}

// An empty string passes, so a caller that needs content has to test for it, as isSessionToken()
// does.
bool isPlainToken(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '.' || u == '_' || u == '~' || u == '+' || u == '/' || u == '=';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool isTrackingValue(const QString& value) {
    // 256 characters pass, 257 fail. The length goes first, so an overlong value is not scanned.
    return value.size() <= kMaxTrackingLength && isPlainToken(value);
}

bool isSessionToken(const QString& value) {
    return !value.isEmpty() && value.size() <= kMaxTokenLength && isPlainToken(value);
}

bool isCacheDirective(const QString& value) {
    static const char* const kDirectives[] = {"no-cache",        "no-store",         "no-transform", "only-if-cached",
                                              "public",          "private",          "max-age",      "s-maxage",
                                              "must-revalidate", "proxy-revalidate", "immutable"};
    const QString v = value.trimmed().toLower();
    for (const char* d : kDirectives) {
        const QLatin1String name(d);
        // Matches a bare directive or one with a value: " No-Cache " and "max-age=60" match,
        // "max-age60" and the list "no-cache, no-store" do not.
        if (v == name || v.startsWith(QString(name) + QLatin1Char('='))) {
            return true;
        }
    }
    return false;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    // An empty host in b needs no test of its own: it cannot equal the non-empty host of a.
    if (!a.isValid() || !b.isValid() || a.host().isEmpty()) {
        return false;
    }
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultPort) == b.port(defaultPort);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Parses IP literals without a DNS lookup, so a host name other than localhost gives a null
    // address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAllowedOrigin(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

}  // namespace InputChecks
