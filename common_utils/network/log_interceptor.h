#pragma once
// The recorder at the end of the chain: requests, replies and errors to the "velunar.http"
// trace. Secrets never reach it: tokens, Authorization, pragma, passwords and codes are masked.

#include "common_utils/network/http_types.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace LogRedaction {
// Header names whose values are never logged.
bool isSecretHeader(const QString& name);
// Parameter/field names whose values are never logged (request side also masks codes).
bool isSecretKey(const std::string& key, bool requestSide);
Json redact(const Json& value, bool requestSide);
QString headersText(const HttpHeaders& headers);
}  // namespace LogRedaction

class LogInterceptor final : public Interceptor {
public:
    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;
};
