/*
 * Holds the header lookups that ignore case, the building of a request's address, and the default
 * interceptor steps, which change nothing and supply no reply.
 */
#include "common_utils/network/http_types.h"

#include <algorithm>

// When a name occurs more than once, the first entry wins.
std::optional<QString> findHeader(const HttpHeaders& headers, const QString& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

void setHeader(HttpHeaders& headers, const QString& name, const QString& value) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            it->second = value;
            // Drop later duplicates so exactly one value remains.
            auto rest = std::remove_if(std::next(it), headers.end(),
                                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            // remove_if only moves the kept entries forward; this erase shortens the list. Setting
            // "A" on A, B, a leaves A, B.
            headers.erase(rest, headers.end());
            return;
        }
    }
    headers.emplace_back(name, value);
}

QUrl HttpRequest::url() const {
    // A path that already has a scheme and a host is used as it is, and baseUrl is ignored.
    const QUrl given(path);
    if (given.isValid() && !given.scheme().isEmpty() && !given.host().isEmpty()) {
        return given;
    }
    // Leaves exactly one slash at the join: "base//" and "a/b" give "base/a/b". An empty path
    // gives the base without its trailing slashes.
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QString rel = path;
    if (!rel.isEmpty() && !rel.startsWith(QLatin1Char('/'))) {
        rel.prepend(QLatin1Char('/'));
    }
    return QUrl(base + rel);
}

bool HttpRequest::hasExtra(const char* key) const {
    auto it = extra.find(key);
    // A key stored with a null value counts as absent.
    return it != extra.end() && !it->is_null();
}

QCoro::Task<void> Interceptor::onRequest(HttpRequest&) {
    co_return;
}

QCoro::Task<void> Interceptor::onReply(const HttpRequest&, HttpReply&) {
    co_return;
}

QCoro::Task<std::optional<HttpReply>> Interceptor::onError(const HttpRequest&, HttpError&) {
    co_return std::nullopt;
}
