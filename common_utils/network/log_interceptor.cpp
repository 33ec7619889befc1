#include "common_utils/network/log_interceptor.h"

#include <algorithm>
#include <cctype>

Q_LOGGING_CATEGORY(lcHttp, "velunar.http")

namespace {

constexpr int kMaxLoggedChars = 2000;
const QString kMask = QStringLiteral("***");

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool containsAny(const std::string& haystack, std::initializer_list<const char*> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* n) { return haystack.find(n) != std::string::npos; });
}

QString clip(QString text) {
    if (text.size() > kMaxLoggedChars) {
        text.truncate(kMaxLoggedChars);
        text += QStringLiteral("…");
    }
    return text;
}

QString bodyText(const Json& value, bool requestSide) {
    return clip(QString::fromStdString(LogRedaction::redact(value, requestSide).dump()));
}

}  // namespace

bool LogRedaction::isSecretHeader(const QString& name) {
    const std::string n = lower(name.toStdString());
    return n == "authorization" || n == "pragma" || n == "cookie" || n == "set-cookie"
           || containsAny(n, {"token", "secret"});
}

bool LogRedaction::isSecretKey(const std::string& key, bool requestSide) {
    const std::string k = lower(key);
    if (containsAny(k, {"password", "passwd", "pwd", "token", "secret", "privatekey", "private_key", "otp"})) {
        return true;
    }
    if (k == "uuid") {  // the login identifier doubles as the tunnel password
        return true;
    }
    if (k == "signature") {
        return true;
    }
    // On the way out every "code" is a secret (e-mail, SMS, redeem codes); in replies "code"
    // and "errorCode" are the envelope's status.
    return requestSide && k.find("code") != std::string::npos && k != "countrycode";
}

Json LogRedaction::redact(const Json& value, bool requestSide) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) {
            out[key] = isSecretKey(key, requestSide) && !item.is_null() ? Json(kMask.toStdString())
                                                                        : redact(item, requestSide);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) {
            out.push_back(redact(item, requestSide));
        }
        return out;
    }
    return value;
}

QString LogRedaction::headersText(const HttpHeaders& headers) {
    QStringList parts;
    for (const auto& [name, value] : headers) {
        parts << name + QStringLiteral(": ") + (isSecretHeader(name) ? kMask : value);
    }
    return parts.join(QStringLiteral(", "));
}

QCoro::Task<void> LogInterceptor::onRequest(HttpRequest& request) {
    // The plain parameters are more useful than the cipher text; both pass the mask.
    auto plain = request.extra.find("_signOriginalData");
    const Json& params = plain != request.extra.end() ? *plain : (request.data ? *request.data : Json());
    qCDebug(lcHttp).noquote() << request.method << request.url().toString() << "headers {"
                              << LogRedaction::headersText(request.headers) << "} params" << bodyText(params, true)
                              << "retry" << request.retryCount;
    co_return;
}

QCoro::Task<void> LogInterceptor::onReply(const HttpRequest& request, HttpReply& reply) {
    qCDebug(lcHttp).noquote() << reply.statusCode << request.url().toString() << "headers {"
                              << LogRedaction::headersText(reply.headers) << "} body" << bodyText(reply.data, false);
    co_return;
}

QCoro::Task<std::optional<HttpReply>> LogInterceptor::onError(const HttpRequest& request, HttpError& error) {
    qCDebug(lcHttp).noquote() << "error" << request.url().toString() << static_cast<int>(error.type) << error.message
                              << (error.reply ? bodyText(error.reply->data, false) : QString());
    co_return std::nullopt;
}
