#pragma once
// The account page's controller (shell tab and "/myAccount"): the user record last loaded and
// its traffic texts, the identity rows' and service rows' taps, sign-out and account deletion.
// Widget-free: screen actions go through AccountUi, the tunnel through AccountConnection.

#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/model/user_info.h"
#include "app/pages/account/account_ui.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class MyAccountController final : public BaseController, public UserInfoMixin<MyAccountController> {
    Q_OBJECT
public:
    static inline const QString kDailyCheckIn = QStringLiteral("dailyCheckIn");
    static inline const QString kUpdateUserInfo = QStringLiteral("updateUserInfo");

    static constexpr int kHomeTab = 0;
    static constexpr int kShopTab = 1;

    struct Options {
        std::optional<AccountUi> ui;  // AccountUi::standard() when empty
        AccountConnection connection;
    };

    explicit MyAccountController(Options options, QObject* parent = nullptr);

    QStringList shouldNotifyIds() const override;
    // Shows the stored record; no request.
    void onPageInit() override;
    // Every time the page becomes visible.
    void onPageStart() override;

    // Refreshes the record from the backend, shows the stored one, notifies "updateUserInfo".
    QCoro::Task<void> loadUserInfo();
    // "Log Out": the page ends in its signed-out form; "/myAccount" pops and shows home.
    QCoro::Task<void> logOut();
    // "Delete Account": confirmation, deletion, local sign-out whatever the answer, the tunnel
    // stopped, the answer's toast, then the sign-in screen.
    QCoro::Task<void> signOut();
    // "Latest Version": the stored download link in the browser.
    void upgradeVersion();
    // "Renew Now": back to the shell's shop tab.
    void renewNow();

    void tapAccountRow();
    void tapEmailRow();
    void tapPhoneRow();
    void tapDailyRewards();
    void tapRedeemCode();

    const std::optional<UserInfo>& userInfo() const { return m_userInfo; }
    const QString& downstreamText() const { return m_downstream; }
    const QString& upstreamText() const { return m_upstream; }
    bool hasAccount() const { return m_userInfo && m_userInfo->hasAccount(); }
    bool hasEmail() const { return m_userInfo && m_userInfo->hasEmail(); }
    bool hasMobile() const { return m_userInfo && m_userInfo->hasMobile(); }

    // The page's two forms: without a token only the sign-in offer.
    static bool signedIn();
    // "Latest Version" is listed while the upgrade prompt of this version has been dismissed.
    static bool showsLatestVersion();
    // The phone row exists only in the Simplified Chinese interface.
    static bool showsPhoneRow();

    const AccountUi& ui() const { return m_ui; }

private:
    void showStoredRecord();
    // Stops the tunnel and makes sure it is down; static, because the page may be gone by then.
    static QCoro::Task<void> stopTunnel(AccountConnection connection);

    AccountUi m_ui;
    AccountConnection m_connection;
    std::optional<UserInfo> m_userInfo;
    QString m_downstream;
    QString m_upstream;
    bool m_leaving = false;
};
