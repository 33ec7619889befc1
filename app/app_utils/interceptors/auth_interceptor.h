#pragma once
// Stamps every request with the client's identity headers and the session token, and takes a
// renewed token from the reply's "pragma" header.

#include "common_utils/network/http_types.h"

class AuthInterceptor final : public Interceptor {
public:
    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;

    // "en" or "zh_CN".
    static QString currentLanguage();
};
