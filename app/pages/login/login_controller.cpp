#include "app/pages/login/login_controller.h"

#include "app/app_utils/storage/config_storage.h"
#include "common_utils/network/encrypt_util.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/package_utils.h"
#include "common_utils/utils/url_util.h"

LoginController::LoginController(QObject* parent) : BaseController(parent) {}

QStringList LoginController::tabTitles() const {
    const S s = S::current();
    return {s.account_login(), s.email_login()};
}

QUrl LoginController::signUpUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // The host may carry a port ("127.0.0.1:18080"); a trailing path is not part of it.
    url.setAuthority(DisplayStorage::regHost().section(QLatin1Char('/'), 0, 0));
    url.setPath(QStringLiteral("/register"));
    // Every value percent-encoded: the Base64 of the device id has '+', '/' and '=' that
    // must reach the page as data.
    const auto item = [](const char* key, const QString& value) {
        return QString::fromLatin1(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    const QStringList items{
        item("from", QStringLiteral("marketing")),
        item("platform", QStringLiteral("windows")),
        item("deviceId", EncryptUtil::aesEncrypt(AppDevice::deviceId)),
        item("model", AppDevice::model),
        item("appVersion", PackageUtils::version()),
    };
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

void LoginController::signUpNow() {
    // UrlUtil shows "无法打开链接" itself when the platform refuses.
    UrlUtil::openUri(signUpUrl());
}
