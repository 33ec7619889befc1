#include "app/app_utils/interceptors/sign_interceptor.h"

#include "common_utils/network/res_result.h"
#include "common_utils/network/signature_utils.h"
#include "common_utils/storage/storage_util.h"

QCoro::Task<void> SignInterceptor::onRequest(HttpRequest& request) {
    if (request.method.compare(QLatin1String("POST"), Qt::CaseInsensitive) != 0) {
        co_return;
    }
    Json plain;
    if (auto it = request.extra.find(kOriginalData); it != request.extra.end()) {
        plain = *it;
    } else {
        plain = request.data ? *request.data : Json::object();
    }
    if (plain.is_null()) {
        plain = Json::object();
    }
    request.extra[kOriginalData] = plain;
    request.data = SignatureUtils::toSign(plain);
    co_return;
}

QCoro::Task<void> SignInterceptor::onReply(const HttpRequest& request, HttpReply& reply) {
    const auto decoded = ResSuccess::decode(reply.data, reply.statusCode);
    if (decoded && decoded->code == 401) {
        // The 401 is about the session the request carried. A late reply to a request sent
        // signed out, or under a token replaced since, leaves the session signed in meanwhile.
        const QString sent = findHeader(request.headers, QStringLiteral("Authorization")).value_or(QString());
        if (sent == StorageUtil::token()) {
            StorageUtil::logout();  // not awaited: the caller still gets its reply now
        }
    }
    co_return;
}
