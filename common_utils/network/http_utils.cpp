/*
 * Sends requests through Qt's network stack and passes each one through a chain of interceptors.
 * request() freezes the origin and time limits into an HttpRequest; fetch() runs the request
 * steps, lets send() do one network exchange, then runs the reply steps or the error steps; post()
 * reduces the outcome to success or failure. A retry is an error step that calls fetch() again, so
 * runs nest. The coroutines can outlive the client, so after a suspension they test a QPointer
 * before touching members again.
 */
#include "common_utils/network/http_utils.h"

#include "common_utils/network/body_decoder.h"
#include "common_utils/network/format_exception.h"
#include "common_utils/network/input_checks.h"
#include "common_utils/network/json_limits.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>

namespace {

// The type chosen here decides about a retry: isRetryable() turns down Cancel and Format, and this
// mapping yields neither, so its errors can all be retried.
HttpError transportError(QNetworkReply::NetworkError code, const QString& text) {
    HttpError e;
    e.message = text;
    switch (code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer timeout aborts this way; we never cancel
        e.type = HttpError::Type::ReceiveTimeout;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        e.type = HttpError::Type::BadCertificate;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        e.type = HttpError::Type::ConnectionError;
        break;
    default:
        e.type = HttpError::Type::Unknown;
        break;
    }
    return e;
}

// RFC 9110 token characters.
bool isHeaderName(const QString& name) {
    // The loop below would accept an empty name, as it finds no bad character in it.
    if (name.isEmpty()) {
        return false;
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The test for u < 0x80 must come before the cast: U+0121 narrowed to a char would be
        // 0x21, '!', and pass as a token character.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || (u < 0x80 && QByteArrayView("!#$%&'*+-.^_`|~").contains(static_cast<char>(u)));
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Built with default options, so this client has the retry step. The object belongs to the thread
// that makes the first call.
HttpUtils& HttpUtils::instance() {
    // Lives for the whole process; never destroyed, so late replies find it.
    static HttpUtils* s = [] {
        auto* h = new HttpUtils();
        return h;
    }();
    return *s;
}

HttpUtils::HttpUtils(HttpOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_nam(new QNetworkAccessManager(this)) {
    // Must be the first link: its error step then runs before the others, which see only what the
    // retries left over. setInterceptors() appends, so the place is kept.
    if (m_options.retry) {
        m_interceptors.push_back(std::make_unique<RetryInterceptor>(this));
    }
}

HttpUtils::~HttpUtils() = default;

// Affects later request() calls; one already running, its retries included, keeps the origin it
// copied.
void HttpUtils::setBaseUrl(const QString& origin) {
    m_baseUrl = origin;
}

// The pointers stay owned by the client and are valid as long as it lives.
std::vector<const Interceptor*> HttpUtils::interceptors() const {
    std::vector<const Interceptor*> out;
    for (const auto& i : m_interceptors) {
        out.push_back(i.get());
    }
    return out;
}

void HttpUtils::setInterceptors(std::unique_ptr<Interceptor> interceptor) {
    // A null link is dropped here because fetch() calls through the pointers without a test. A
    // link added during a call takes part from the next fetch(), which may be that call's retry.
    if (interceptor) {
        m_interceptors.push_back(std::move(interceptor));
    }
}

Json HttpUtils::decodeBody(const QByteArray& body, const QString& contentType) {
    return decodeReplyBody(body, contentType);
}

// Arguments are taken by value so that the coroutine frame owns them while it is suspended and the
// caller's temporaries are gone.
QCoro::Task<ResResult> HttpUtils::post(QString path, std::optional<Json> data, Json extra) {
    try {
        HttpOutcome outcome = co_await request(std::move(path), std::move(data), std::move(extra));
        if (auto* reply = std::get_if<HttpReply>(&outcome)) {
            if (auto decoded = ResSuccess::decode(reply->data, reply->statusCode)) {
                co_return ResResult(std::move(*decoded));
            }
        }
    } catch (const std::exception&) {
        // A failure inside the client counts like a transport failure.
    }
    // Reached in three ways: an HttpError, a reply that ResSuccess cannot decode, or an exception.
    co_return ResResult(ResFailure{});
}

QCoro::Task<HttpOutcome> HttpUtils::request(QString path, std::optional<Json> data, Json extra, HttpHeaders headers) {
    HttpRequest req;
    req.path = std::move(path);
    req.baseUrl = m_baseUrl;
    req.data = std::move(data);
    // Anything but an object is replaced, so interceptors can rely on looking options up by key.
    req.extra = extra.is_object() ? std::move(extra) : Json::object();
    req.headers = std::move(headers);
    // Copied per call, so setOptions() does not change the limits of a running one. The retry
    // delays and accepted statuses are read from m_options when needed and do change.
    req.connectTimeout = m_options.connectTimeout;
    req.sendTimeout = m_options.sendTimeout;
    req.receiveTimeout = m_options.receiveTimeout;
    co_return co_await fetch(std::move(req));
}

QCoro::Task<HttpOutcome> HttpUtils::fetch(HttpRequest request) {
    QPointer<HttpUtils> self(this);
    // Iterating over m_interceptors itself would break if a link were added during a suspension
    // and the vector reallocated. The links die with the client, hence the test of self after each
    // co_await.
    std::vector<Interceptor*> chain;
    chain.reserve(m_interceptors.size());
    for (const auto& i : m_interceptors) {
        chain.push_back(i.get());
    }
    // Uses no member, so it works after the client is destroyed.
    const auto gone = [] {
        return HttpOutcome(HttpError{HttpError::Type::Cancel, QStringLiteral("client destroyed"), std::nullopt});
    };

    std::optional<HttpError> error;
    try {
        for (Interceptor* i : chain) {
            co_await i->onRequest(request);
            if (!self) {
                co_return gone();
            }
        }
    } catch (const std::exception& e) {
        // The error is only stored, since co_await is not allowed in a catch block; the error
        // steps follow below. The remaining request steps and the send are skipped, yet each
        // link's error step runs, even if its request step did not. Unknown is retryable, so a
        // throwing request step leads to a retry.
        error = HttpError{HttpError::Type::Unknown, QString::fromUtf8(e.what()), std::nullopt};
    }
    // Also covers a step that threw after the client had gone; the test inside the loop is skipped
    // then.
    if (!self) {
        co_return gone();
    }

    if (!error) {
        // send() gets a copy, so the request is still whole for the reply and error steps.
        HttpOutcome sent = co_await send(request);
        if (!self) {
            co_return gone();
        }
        if (auto* reply = std::get_if<HttpReply>(&sent)) {
            try {
                for (Interceptor* i : chain) {
                    co_await i->onReply(request, *reply);
                    if (!self) {
                        co_return gone();
                    }
                }
                co_return std::move(*reply);
            } catch (const std::exception& e) {
                // The reply is dropped and the call counts as failed, so the retry may send the
                // request again although the server has answered.
                error = HttpError{HttpError::Type::Unknown, QString::fromUtf8(e.what()), std::nullopt};
            }
        } else {
            error = std::get<HttpError>(std::move(sent));
        }
    }
    if (!self) {
        co_return gone();
    }

    for (Interceptor* i : chain) {
        std::optional<HttpReply> resolved;
        try {
            resolved = co_await i->onError(request, *error);
        } catch (const std::exception& e) {
            // The new error replaces the old one, and the loop goes on with the next link.
            error = HttpError{HttpError::Type::Unknown, QString::fromUtf8(e.what()), std::nullopt};
        }
        if (!self) {
            co_return gone();
        }
        // The reply steps are not run on this reply here; one that comes from a retry has been
        // through them in the nested fetch().
        if (resolved) {
            co_return std::move(*resolved);
        }
    }
    co_return std::move(*error);
}

QCoro::Task<HttpOutcome> HttpUtils::send(HttpRequest request) {
    QPointer<HttpUtils> self(this);
    // Qt passes CR/LF through: a value carrying them could end the header block or add
    // headers of its own, whatever interceptor or store it came from.
    for (const auto& [name, value] : request.headers) {
        // Tested here because the request steps, which may add headers, have run by now. Format
        // keeps the retry from repeating a request that would be refused again.
        if (!isHeaderName(name) || InputChecks::hasControlChar(value)) {
            co_return HttpOutcome(HttpError{HttpError::Type::Format,
                                            QStringLiteral("refused header %1: control character or bad name")
                                                .arg(isHeaderName(name) ? name : QStringLiteral("(unprintable)")),
                                            std::nullopt});
        }
    }
    QNetworkRequest req(request.url());
    for (const auto& [name, value] : request.headers) {
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull()) {
            bytes = QByteArray("");  // Qt drops a header whose value is null, but "channel" goes out empty
        }
        req.setRawHeader(name.toUtf8(), bytes);
    }
    if (!findHeader(request.headers, QStringLiteral("Content-Type"))) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    // Qt's default follows a redirect to another host with the Authorization header.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Qt has one idle-transfer limit; it covers connecting, sending and receiving alike.
    const auto limit = std::max({request.connectTimeout, request.sendTimeout, request.receiveTimeout});
    // The largest limit wins, so that no phase is cut short: 5000, 10000 and 30000 ms give 30000
    // ms without any transfer.
    req.setTransferTimeout(static_cast<int>(limit.count()));
    if (!m_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_options.extraCaCertificates);
        req.setSslConfiguration(ssl);
    }
    const QByteArray body = request.data ? QByteArray::fromStdString(request.data->dump()) : QByteArray();

    // The reply is a child of m_nam and is deleted with the client, so it must not be touched once
    // self is null.
    QNetworkReply* reply = m_nam->sendCustomRequest(req, request.method.toLatin1(), body);
    // No answer of the backend comes near this; a bigger one is cut off instead of read into memory.
    bool tooLarge = false;
    // Exactly 4 MiB (4194304 bytes) passes, one byte more aborts. The flag makes sure abort() is
    // queued once, and the queued call keeps it from running inside the reply's own signal.
    const auto watchSize = [reply, &tooLarge](qint64 size) {
        if (size > JsonLimits::kMaxReplyBytes && !tooLarge) {
            tooLarge = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    // An announced length stops the transfer early. Without the header the value is 0 and passes;
    // the count of received bytes below then catches an oversized body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, watchSize] {
        watchSize(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [watchSize](qint64 received, qint64) { watchSize(received); });
    co_await reply;
    if (!self) {
        co_return HttpOutcome(HttpError{HttpError::Type::Cancel, QStringLiteral("client destroyed"), std::nullopt});
    }
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read to the end of this function.
    reply->deleteLater();
    QObject::disconnect(reply, nullptr, reply, nullptr);  // the size watch refers to this frame
    // Must come before the error mapping: the abort would show up there as OperationCanceledError,
    // hence as a time-out, and be retried.
    if (tooLarge) {
        co_return HttpOutcome(HttpError{HttpError::Type::Format, QStringLiteral("reply too large"), std::nullopt});
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, so only the transport error can tell what happened.
    if (!statusAttr.isValid()) {
        co_return HttpOutcome(transportError(reply->error(), reply->errorString()));
    }
    HttpReply out;
    out.statusCode = statusAttr.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        out.headers.emplace_back(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    out.rawBody = reply->readAll();
    // Qt numbers connection and proxy errors below ContentAccessDenied (201). A 404 is reported as
    // 203 and goes on to the status check, while a closed connection (2) ends here.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
        // Headers arrived but the transfer broke off (a dropped connection, a time-out).
        co_return HttpOutcome(transportError(reply->error(), reply->errorString()));
    }
    // Decoding precedes the status check so that a BadResponse carries its decoded body. Malformed
    // JSON therefore ends as Format, without a retry, even under status 503.
    try {
        out.data = decodeBody(out.rawBody, out.header(QStringLiteral("Content-Type")).value_or(QString()));
    } catch (const FormatException& e) {
        co_return HttpOutcome(HttpError{HttpError::Type::Format, QString::fromUtf8(e.what()), std::move(out)});
    }
    if (!m_options.acceptStatus(out.statusCode)) {
        HttpError e;
        e.type = HttpError::Type::BadResponse;
        e.message = QStringLiteral("HTTP status %1").arg(out.statusCode);
        e.reply = std::move(out);
        co_return HttpOutcome(std::move(e));
    }
    co_return HttpOutcome(std::move(out));
}

// Judges the error alone; the limit on attempts is in onError(). With a reply the status decides:
// 503 is retried, 404 is not.
bool RetryInterceptor::isRetryable(const HttpError& error) {
    static constexpr int kRetryStatuses[] = {408, 429, 440, 460, 499, 500, 502, 503, 504,
                                             520, 521, 522, 523, 524, 525, 527, 598, 599};
    switch (error.type) {
    case HttpError::Type::BadResponse: {
        if (!error.reply) {
            return true;
        }
        const int status = error.reply->statusCode;
        return std::find(std::begin(kRetryStatuses), std::end(kRetryStatuses), status) != std::end(kRetryStatuses);
    }
    case HttpError::Type::Cancel:
    case HttpError::Type::Format:
        return false;
    default:
        return true;
    }
}

// With the default delays a call that keeps failing is sent three times: at count 0, after 1 s at
// count 1, after 2 s more at count 2, where the first test stops it.
QCoro::Task<std::optional<HttpReply>> RetryInterceptor::onError(const HttpRequest& request, HttpError& error) {
    if (request.retryCount >= 2 || !isRetryable(error)) {
        co_return std::nullopt;
    }
    // The client owns this interceptor, so m_http may be gone after the sleep; the copy in the
    // frame remains readable.
    QPointer<HttpUtils> http = m_http;
    if (!http) {
        co_return std::nullopt;
    }
    // Copies the request as the request steps left it. They run on it again, so they must cope
    // with their own earlier changes.
    HttpRequest again = request;
    again.retryCount += 1;
    // The count is 1 or 2 here, so the index stays within the two delays.
    co_await QCoro::sleepFor(http->options().retryDelays[static_cast<size_t>(again.retryCount - 1)]);
    if (!http) {
        co_return std::nullopt;
    }
    HttpOutcome outcome = co_await http->fetch(std::move(again));
    if (auto* reply = std::get_if<HttpReply>(&outcome)) {
        co_return std::move(*reply);
    }
    // Later error steps and the caller get the error of the last attempt instead of the first.
    error = std::get<HttpError>(std::move(outcome));
    co_return std::nullopt;
}
