#pragma once
// The recorder at the end of the chain: requests, replies and errors to the "velunar.http"
// trace. Secrets never reach it: tokens, Authorization, pragma, passwords and codes are masked by
// name, every secret value seen in the run wherever it shows up, query strings are left out and
// control characters escaped.

#include "common_utils/network/http_types.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace LogRedaction {
// Header names whose values are never logged.
bool isSecretHeader(const QString& name);
// Parameter/field names whose values are never logged (request side also masks codes).
bool isSecretKey(const std::string& key, bool requestSide);
// Masks key by key (and learns the values it masks); stops walking at the JSON depth limit.
Json redact(const Json& value, bool requestSide);
QString headersText(const HttpHeaders& headers);
// A secret value of this run (a token, a login identifier): masked wherever it shows up,
// under any key, in a URL or an error text.
void rememberSecret(const QString& value);
QString maskSecrets(QString text);
// Control characters as \xNN, so a value cannot start a log line of its own.
QString escapeControls(const QString& text);
QString safeLine(const QString& text);
}  // namespace LogRedaction

class LogInterceptor final : public Interceptor {
public:
    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;
};
