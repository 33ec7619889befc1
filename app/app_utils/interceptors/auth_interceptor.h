#pragma once
// Stamps every request with the client's identity headers and the session token, and takes a
// renewed token from the reply's "pragma" header (both only with the API origin in use).

#include "common_utils/network/http_types.h"

class AuthInterceptor final : public Interceptor {
public:
    // IdentityOnly: identity headers without the session (the rule-template client, which
    // talks to another service than the API).
    enum class Session { Carry, IdentityOnly };
    explicit AuthInterceptor(Session session = Session::Carry) : m_session(session) {}

    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;

    // "en" or "zh_CN".
    static QString currentLanguage();

    // The session travels only to the API origin in use: a request whose URL is below the
    // origin current when it was made (not an absolute URL elsewhere: bootstrap services,
    // candidates being probed).
    static bool isApiRequest(const HttpRequest& request);
    // A "pragma" value that may become the session token: not a cache directive that a proxy
    // added, and nothing that could not go back out as a header.
    static bool isTokenValue(const QString& pragma);

private:
    Session m_session;
};
