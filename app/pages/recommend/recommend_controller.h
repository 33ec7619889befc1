#pragma once
// The shell's "Referrals" tab: who invited the user (linking one once), the invitation code,
// the rewarded invitations and the reward rate. Lives as long as the shell. Widget-free.

#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/pages/recommend/affiliate_model.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>

#include <optional>
#include <vector>

class RecommendController final : public BaseController, public UserInfoMixin<RecommendController> {
    Q_OBJECT
public:
    static inline const QString kLoginStatus = QStringLiteral("loginStatus");
    static inline const QString kUpdateList = QStringLiteral("updateList");
    static inline const QString kUpdateUserInfo = QStringLiteral("updateUserInfo");

    using BaseController::BaseController;

    QStringList shouldNotifyIds() const override { return {kLoginStatus, kUpdateList, kUpdateUserInfo}; }
    // Sign-in and sign-out switch the page's form at once; a language change reloads.
    void onPageInit() override;
    void onPageStart() override { loadData(); }

    QCoro::Task<void> loadData();
    QCoro::Task<void> loadUserInfo();
    QCoro::Task<void> fetchInviteList();
    void updateUI();
    // An empty code sends nothing and shows nothing.
    QCoro::Task<void> userBind(QString code);

    static bool signedIn();
    bool showBindBtn() const { return signedIn() && m_inviter == 0; }
    QString referByStr() const { return m_inviter ? QString::number(m_inviter) : QString(); }
    // The awards summed in seconds, then shown in whole hours.
    QString totalAward() const;
    static QString hoursText(qint64 seconds);
    // The invitation page on the service's website for a user id, in full (what is copied).
    static QString inviteLink(qint64 userId);
    // The same with the website address cut short ("..."), as the row shows it.
    static QString shortInviteLink(qint64 userId);

    std::optional<qint64> userId() const { return m_userId; }
    const std::optional<QString>& referRate() const { return m_referRate; }
    qint64 inviter() const { return m_inviter; }
    const std::vector<AffiliateModel>& records() const { return m_records; }
    int loads() const { return m_loads; }

private:
    std::optional<qint64> m_userId;
    std::optional<QString> m_referRate;
    qint64 m_inviter = 0;
    std::vector<AffiliateModel> m_records;
    int m_loads = 0;
};
