#pragma once
// What travels through the interceptor chain of HttpUtils.

#include "common_utils/network/json.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

using HttpHeaders = std::vector<std::pair<QString, QString>>;

// First value of a header, names compared case-insensitively.
std::optional<QString> findHeader(const HttpHeaders& headers, const QString& name);
// Replaces every header of that name with one value.
void setHeader(HttpHeaders& headers, const QString& name, const QString& value);

struct HttpRequest {
    QString method = QStringLiteral("POST");
    QString path;                 // relative to baseUrl, or an absolute URL
    QString baseUrl;              // the origin current when the call was made
    std::optional<Json> data;     // parameters; the body once signed
    Json extra = Json::object();  // per-request options, never sent
    HttpHeaders headers;
    int retryCount = 0;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds sendTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};

    QUrl url() const;
    // An option counts when present and not null ("no-loading").
    bool hasExtra(const char* key) const;
};

struct HttpReply {
    int statusCode = 0;
    HttpHeaders headers;
    Json data;  // decoded body: JSON for JSON content, else the text itself
    QByteArray rawBody;

    std::optional<QString> header(const QString& name) const { return findHeader(headers, name); }
};

struct HttpError {
    enum class Type {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,  // a status outside the accepted range; reply is set
        Cancel,
        ConnectionError,
        Format,   // malformed data; never retried
        Unknown,  // an exception inside the chain, among others
    };
    Type type = Type::Unknown;
    QString message;
    std::optional<HttpReply> reply;
};

// One link of the chain. Each step passes its value on unchanged unless it says otherwise.
class Interceptor {
public:
    virtual ~Interceptor() = default;
    // Throwing turns the call into an error that runs through every error step.
    virtual QCoro::Task<void> onRequest(HttpRequest& request);
    virtual QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply);
    // A returned reply resolves the error and completes the call; later error steps are skipped.
    virtual QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error);
};
