#pragma once
// The in-app registration screen ("/register"): user name and e-mail pages under a tab bar.
// Nothing on the desktop opens it (registration goes through the web page), but it works
// when pushed.

#include "app/app_utils/mixins/tab_mixin.h"
#include "app/pages/login/login_mixins.h"
#include "tressel_utils/base_controller.h"

#include <QStringList>

class RegisterController final : public BaseController,
                                 public TabMixin<RegisterController>,
                                 public AccountRegisterMixin<RegisterController>,
                                 public EmailRegisterMixin<RegisterController> {
    Q_OBJECT
public:
    explicit RegisterController(QObject* parent = nullptr) : BaseController(parent) {}

    QStringList shouldNotifyIds() const override { return {kUpdateTabIndex, kUpdateEmailVerifyDesc}; }
    // account_register, email_register in the current language.
    QStringList tabTitles() const {
        const S s = S::current();
        return {s.account_register(), s.email_register()};
    }
};
