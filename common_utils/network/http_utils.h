#pragma once
// The one HTTP client of the backend: POST of a JSON object below the current API origin,
// through an interceptor chain (retry first, then the ones added at start-up, in order).

#include "common_utils/network/http_types.h"
#include "common_utils/network/res_result.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QNetworkAccessManager;

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds sendTimeout{10000};
    std::chrono::milliseconds receiveTimeout{10000};
    // Trusted in addition to the system's roots (a test authority); verification stays on.
    QList<QSslCertificate> extraCaCertificates;
    bool retry = true;
    std::array<std::chrono::milliseconds, 2> retryDelays{std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(2000)};
    // Statuses delivered as replies; any other status is an error.
    std::function<bool(int)> acceptStatus = [](int status) { return status >= 200 && status <= 299; };
};

using HttpOutcome = std::variant<HttpReply, HttpError>;

class HttpUtils final : public QObject {
    Q_OBJECT
public:
    // The process-wide client, created on first use.
    static HttpUtils& instance();

    explicit HttpUtils(HttpOptions options = {}, QObject* parent = nullptr);
    ~HttpUtils() override;

    void setBaseUrl(const QString& origin);
    QString baseUrl() const { return m_baseUrl; }
    // Appends one interceptor to the chain.
    void setInterceptors(std::unique_ptr<Interceptor> interceptor);
    // The chain in its order, the built-in retry first.
    std::vector<const Interceptor*> interceptors() const;
    const HttpOptions& options() const { return m_options; }
    // Replaces the time limits, retry delays and accepted statuses; whether the chain
    // retries stays as it was built.
    void setOptions(HttpOptions options) {
        options.retry = m_options.retry;
        m_options = std::move(options);
    }

    // POST data (an object of parameters, or nothing) to a path below the origin or to an
    // absolute URL. Transport and interceptor failures come back as ResFailure.
    QCoro::Task<ResResult> post(QString path, std::optional<Json> data = std::nullopt, Json extra = Json::object());

    // The raw exchange: every step of the chain, the retries included.
    QCoro::Task<HttpOutcome> request(QString path, std::optional<Json> data, Json extra, HttpHeaders headers = {});
    // Runs one request through the whole chain again (the retry uses it).
    QCoro::Task<HttpOutcome> fetch(HttpRequest request);

    // Decodes a body the way replies are decoded (JSON content -> JSON, else the text);
    // throws FormatException for malformed JSON content.
    static Json decodeBody(const QByteArray& body, const QString& contentType);

private:
    QCoro::Task<HttpOutcome> send(HttpRequest request);

    HttpOptions m_options;
    QString m_baseUrl;
    QNetworkAccessManager* m_nam = nullptr;
    std::vector<std::unique_ptr<Interceptor>> m_interceptors;
};

// Retries transport failures and retryable statuses twice (after 1 s, then 2 s), each time
// sending the request through the whole chain again.
class RetryInterceptor final : public Interceptor {
public:
    explicit RetryInterceptor(HttpUtils* http) : m_http(http) {}
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;
    static bool isRetryable(const HttpError& error);

private:
    QPointer<HttpUtils> m_http;
};
