/*
 * Writes a debug line for each request, reply and error that reaches it, with credentials masked.
 * Each step first learns the secret values from headers and body, then builds the line and passes
 * it through safeLine(), which masks those values wherever they occur and escapes control
 * characters. Learning must come before masking. The learned values sit in one process-wide list
 * behind a mutex, so a secret seen in one call is also masked in later ones.
 */
#include "common_utils/network/log_interceptor.h"

#include "common_utils/network/json_limits.h"

#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <deque>
#include <vector>

Q_LOGGING_CATEGORY(lcHttp, "velunar.http")

namespace {

constexpr int kMaxLoggedChars = 2000;
// Shorter values are too common to mask everywhere (and too short to be a credential).
constexpr int kMinSecretLength = 6;
// Bounds both memory and the work per line, as each line is searched for every stored value.
constexpr size_t kMaxSecrets = 64;
const QString kMask = QStringLiteral("***");

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes; hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool containsAny(const std::string& haystack, std::initializer_list<const char*> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* n) { return haystack.find(n) != std::string::npos; });
}

// The result can be one character longer than the limit because of the ellipsis.
QString clip(QString text) {
    if (text.size() > kMaxLoggedChars) {
        text.truncate(kMaxLoggedChars);
        text += QStringLiteral("…");
    }
    return text;
}

// The secret values of this run, newest last, longest masked first.
struct Secrets {
    QMutex mutex;
    // Trimmed, without duplicates, in order of first sighting. Hold the mutex for any access.
    std::deque<QString> values;
};
Secrets& secrets() {
    static Secrets s;
    return s;
}

// Returns a masked copy and, on the way, remembers the string values it masks, so that they are
// also found outside their key, such as in a URL or an error text.
Json redactAt(const Json& value, bool requestSide, int depth) {
    // The root has depth 0, so containers at depths 0 to 63 are walked and one at 64 is replaced.
    // This bounds the recursion.
    if ((value.is_object() || value.is_array()) && depth >= JsonLimits::kMaxDepth) {
        return Json("…");  // deeper than any reply we accept; not walked further
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) {
            // A null stays visible, as it shows that the value was absent. An object or array
            // under a secret key is masked whole, without a look inside.
            if (LogRedaction::isSecretKey(key, requestSide) && !item.is_null()) {
                if (item.is_string()) {
                    LogRedaction::rememberSecret(QString::fromStdString(item.get<std::string>()));
                }
                out[key] = kMask.toStdString();
            } else {
                out[key] = redactAt(item, requestSide, depth + 1);
            }
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) {
            out.push_back(redactAt(item, requestSide, depth + 1));
        }
        return out;
    }
    return value;
}

QString bodyText(const Json& value, bool requestSide) {
    // A body that is no JSON has no keys to judge by: only its size is shown.
    if (value.is_string()) {
        return QStringLiteral("(text, %1 bytes)").arg(value.get_ref<const std::string&>().size());
    }
    // Redaction needs the keys, so it must run before the text is made and cut; the cut text need
    // not be valid JSON.
    return clip(QString::fromStdString(LogRedaction::redact(value, requestSide).dump()));
}

// Scheme, host and path: query strings carry tokens and codes.
QString urlText(const HttpRequest& request) {
    return request.url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void learnHeaders(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (LogRedaction::isSecretHeader(name)) {
            LogRedaction::rememberSecret(value);
        }
    }
}

}  // namespace

bool LogRedaction::isSecretHeader(const QString& name) {
    const std::string n = lower(name.toStdString());
    return n == "pragma" || containsAny(n, {"authorization", "cookie", "token", "secret", "session", "key"});
}

// Names are matched by substring in lower case, so "accessToken" is caught by "token".
bool LogRedaction::isSecretKey(const std::string& key, bool requestSide) {
    const std::string k = lower(key);
    if (containsAny(k, {"password", "passwd", "pwd", "token", "secret", "privatekey", "private_key", "otp",
                        "authorization", "cookie", "session"})) {
        return true;
    }
    if (k.find("uuid") != std::string::npos) {  // loginUuid and kin: the login identifier is the tunnel password
        return true;
    }
    if (k == "signature") {
        return true;
    }
    // On the way out every "code" is a secret (e-mail, SMS, redeem codes); in replies "code"
    // and "errorCode" are the envelope's status.
    return requestSide && k.find("code") != std::string::npos && k != "countrycode";
}

void LogRedaction::rememberSecret(const QString& value) {
    const QString v = value.trimmed();
    if (v.size() < kMinSecretLength) {
        return;
    }
    auto& s = secrets();
    QMutexLocker lock(&s.mutex);
    // A repeated value keeps its old place, so the order of removal follows the first sighting.
    if (std::find(s.values.begin(), s.values.end(), v) != s.values.end()) {
        return;
    }
    s.values.push_back(v);
    // One value is added per call, so removing one is enough to stay at 64.
    if (s.values.size() > kMaxSecrets) {
        s.values.pop_front();
    }
}

QString LogRedaction::maskSecrets(QString text) {
    std::vector<QString> values;
    {
        auto& s = secrets();
        // The lock is held just for the copy; sorting and replacing work on the local list.
        QMutexLocker lock(&s.mutex);
        values.assign(s.values.begin(), s.values.end());
    }
    // Longest first: with "abcdef" and "abcdefgh" both stored, replacing the shorter one first
    // would leave "***gh".
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& v : values) {
        // The minimum length in rememberSecret() guarantees that v is not empty; replacing an
        // empty string would put the mask between all characters.
        text.replace(v, kMask);
        // Also as it appears percent-encoded in a URL or form body.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(v));
        // The forms differ when v has reserved characters: "a+b/c=" becomes "a%2Bb%2Fc%3D".
        if (encoded != v) {
            text.replace(encoded, kMask);
        }
    }
    return text;
}

QString LogRedaction::escapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Besides the control characters these are the Unicode line breaks, so one entry stays on
        // one line. A line feed becomes \x0a, U+2028 becomes \x2028.
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == 0x85) {
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString LogRedaction::safeLine(const QString& text) {
    // Masking goes first, because a secret that contains a tab would no longer match once escaped.
    return escapeControls(maskSecrets(text));
}

Json LogRedaction::redact(const Json& value, bool requestSide) {
    return redactAt(value, requestSide, 0);
}

QString LogRedaction::headersText(const HttpHeaders& headers) {
    QStringList parts;
    for (const auto& [name, value] : headers) {
        // Judges by name alone; a secret value under another name is left to safeLine().
        parts << name + QStringLiteral(": ") + (isSecretHeader(name) ? kMask : value);
    }
    return parts.join(QStringLiteral(", "));
}

QCoro::Task<void> LogInterceptor::onRequest(HttpRequest& request) {
    learnHeaders(request.headers);
    // The plain parameters are more useful than the cipher text; both pass the mask.
    auto plain = request.extra.find("_signOriginalData");
    // Without parameters this is a temporary null, which the const reference keeps alive and which
    // is logged as "null".
    const Json& params = plain != request.extra.end() ? *plain : (request.data ? *request.data : Json());
    // Stays outside the log statement: qCDebug skips its arguments when the category is off, and
    // the secrets would then not be learned.
    const QString body = bodyText(params, true);  // learns the secrets it masks
    qCDebug(lcHttp).noquote() << LogRedaction::safeLine(
        request.method + QLatin1Char(' ') + urlText(request) + QStringLiteral(" headers { ")
        + LogRedaction::headersText(request.headers) + QStringLiteral(" } params ") + body + QStringLiteral(" retry ")
        + QString::number(request.retryCount));
    co_return;
}

QCoro::Task<void> LogInterceptor::onReply(const HttpRequest& request, HttpReply& reply) {
    learnHeaders(reply.headers);
    // The reply side leaves "code" and "errorCode" readable.
    const QString body = bodyText(reply.data, false);
    qCDebug(lcHttp).noquote() << LogRedaction::safeLine(
        QString::number(reply.statusCode) + QLatin1Char(' ') + urlText(request) + QStringLiteral(" headers { ")
        + LogRedaction::headersText(reply.headers) + QStringLiteral(" } body ") + body);
    co_return;
}

// Where the built-in retry precedes this link, it sees the error the retry left. After three
// failed attempts the last error is logged three times, once in each nested run; if a retry
// succeeds, the outer run skips this step.
QCoro::Task<std::optional<HttpReply>> LogInterceptor::onError(const HttpRequest& request, HttpError& error) {
    QString body;
    if (error.reply) {
        learnHeaders(error.reply->headers);
        body = bodyText(error.reply->data, false);
    }
    // The type appears as its position in the enum, such as 4 for BadResponse, so reordering the
    // enum changes what the log lines mean.
    qCDebug(lcHttp).noquote() << LogRedaction::safeLine(QStringLiteral("error ") + urlText(request) + QLatin1Char(' ')
                                                        + QString::number(static_cast<int>(error.type))
                                                        + QLatin1Char(' ') + error.message + QLatin1Char(' ') + body);
    // Returning no reply leaves the error unresolved for the next link.
    co_return std::nullopt;
}
