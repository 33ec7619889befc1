#include "app/app_utils/interceptors/auth_interceptor.h"

#include "common_utils/network/input_checks.h"
#include "common_utils/network/log_interceptor.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/package_utils.h"

#include <QDebug>

QString AuthInterceptor::currentLanguage() {
    return StorageUtil::isSimplifiedChinese() ? QStringLiteral("zh_CN") : QStringLiteral("en");
}

QCoro::Task<void> AuthInterceptor::onRequest(HttpRequest& request) {
    const QString token = StorageUtil::token();
    LogRedaction::rememberSecret(token);  // whatever trace it might show up in
    const QString gid = StorageUtil::gid();
    const QString bdVid = StorageUtil::bdVid();
    const QString twclid = StorageUtil::twclid();

    auto& h = request.headers;
    setHeader(h, QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    setHeader(h, QStringLiteral("platform"), QStringLiteral("windows"));
    setHeader(h, QStringLiteral("appVersion"), PackageUtils::version());
    setHeader(h, QStringLiteral("promotion"), QStringLiteral("1"));
    setHeader(h, QStringLiteral("channel"), QString());
    setHeader(h, QStringLiteral("deviceId"), AppDevice::deviceId);
    setHeader(h, QStringLiteral("model"), AppDevice::model);
    setHeader(h, QStringLiteral("systemVersion"), AppDevice::systemVersion);
    setHeader(h, QStringLiteral("os"), AppDevice::os);
    setHeader(h, QStringLiteral("language"), currentLanguage());
    // A value stored before links were checked may be unfit for a header; it is left out
    // rather than making every call fail.
    if (!gid.isEmpty() && InputChecks::isTrackingValue(gid)) {
        setHeader(h, QStringLiteral("x-gid"), gid);
    }
    if (!bdVid.isEmpty() && InputChecks::isTrackingValue(bdVid)) {
        setHeader(h, QStringLiteral("x-bd-vid"), bdVid);
    }
    if (!twclid.isEmpty() && InputChecks::isTrackingValue(twclid)) {
        setHeader(h, QStringLiteral("x-twclid"), twclid);
    }
    if (!token.isEmpty() && m_session == Session::Carry && isApiRequest(request)) {
        setHeader(h, QStringLiteral("Authorization"), token);
    }
    co_return;
}

bool AuthInterceptor::isApiRequest(const HttpRequest& request) {
    return !request.baseUrl.isEmpty() && InputChecks::sameOrigin(request.url(), QUrl(request.baseUrl));
}

bool AuthInterceptor::isTokenValue(const QString& pragma) {
    return InputChecks::isSessionToken(pragma) && !InputChecks::isCacheDirective(pragma);
}

QCoro::Task<void> AuthInterceptor::onReply(const HttpRequest& request, HttpReply& reply) {
    // Sign-in replies carry the new token here, and any reply of the API may renew it, even
    // one with a failing code.
    if (m_session != Session::Carry || !isApiRequest(request)) {
        co_return;
    }
    if (auto pragma = reply.header(QStringLiteral("pragma"))) {
        if (isTokenValue(*pragma)) {
            StorageUtil::setToken(*pragma);
        } else {
            qDebug().noquote() << QStringLiteral("ignored a pragma header that is no token");
        }
    }
    co_return;
}

QCoro::Task<std::optional<HttpReply>> AuthInterceptor::onError(const HttpRequest&, HttpError& error) {
    // Transport messages quote the URL, query and all.
    qDebug().noquote() << LogRedaction::safeLine(QStringLiteral("DioError: ") + error.message);
    co_return std::nullopt;
}
