#pragma once
// The sign-in screen ("/login"): user name and e-mail pages under a tab bar, the SMS page
// kept for phones, and "Create Account", which opens the web registration page.

#include "app/app_utils/mixins/tab_mixin.h"
#include "app/pages/login/login_mixins.h"
#include "tressel_utils/base_controller.h"

#include <QStringList>
#include <QUrl>

class LoginController final : public BaseController,
                              public TabMixin<LoginController>,
                              public AccountLoginMixin<LoginController>,
                              public EmailLoginMixin<LoginController>,
                              public MobileLoginMixin<LoginController> {
    Q_OBJECT
public:
    explicit LoginController(QObject* parent = nullptr);

    QStringList shouldNotifyIds() const override { return {kUpdateTabIndex}; }
    // account_login, email_login in the current language.
    QStringList tabTitles() const;

    // The web registration page: https, the registration host, "/register" and, in this
    // order, from, platform, deviceId (encrypted as the page expects), model, appVersion.
    static QUrl signUpUrl();
    // Opens it in the system browser ("无法打开链接" when that fails).
    void signUpNow();
};
