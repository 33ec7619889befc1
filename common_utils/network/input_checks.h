#pragma once
// Checks on values that come from outside (links, replies, bootstrap lists) before they
// become headers, tokens or origins.

#include <QString>
#include <QUrl>

namespace InputChecks {

// Longest attribution value (gid, bd_vid, twclid) and session token we accept.
inline constexpr int kMaxTrackingLength = 256;
inline constexpr int kMaxTokenLength = 512;

// Any C0 control character or DEL (CR and LF among them).
bool hasControlChar(const QString& value);
// Letters, digits and "-._~+/=" only: enough for click ids, hex and Base64 tokens, and nothing
// that can split or extend a header.
bool isPlainToken(const QString& value);
// An attribution value: empty (clears it) or a plain token of at most kMaxTrackingLength.
bool isTrackingValue(const QString& value);
// A session token: a non-empty plain token of at most kMaxTokenLength.
bool isSessionToken(const QString& value);
// An HTTP cache directive that proxies add on their own ("no-cache" and the like).
bool isCacheDirective(const QString& value);

// Scheme, host and port equal (default ports filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);
// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);
// An origin we may talk to with a session: https, or plain http on loopback only (the
// development server).
bool isAllowedOrigin(const QString& origin);

}  // namespace InputChecks
