#pragma once
// "/dailyCheckIn": statistics from the stored user record, the reward draw and the two reward
// lists. Widget-free; what the screen does for it (overlays, dialog, navigation, clipboard)
// comes in CheckInUi, so tests record it.

#include "app/app_utils/mixins/user_info_mixin.h"
#include "app/pages/rewards/check_in_models.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <vector>

struct CheckInUi {
    std::function<void()> showLoading;
    std::function<void()> dismissLoading;
    // The draw animation as the loading overlay; the request pipeline closes it with the answer.
    std::function<void()> showDrawAnimation;
    // Closes what may remain of that overlay.
    std::function<void()> dismissOverlay;
    std::function<QCoro::Task<void>(QString)> showToastAndWait;
    // The reward dialog with the service's message; true for its button, false for the close icon.
    std::function<QCoro::Task<bool>(QString)> showRewardDialog;
    std::function<void(QString, QVariant)> push;
    std::function<void(QString)> copyToClipboard;
};

class CheckInController final : public BaseController, public UserInfoMixin<CheckInController> {
    Q_OBJECT
public:
    static inline const QString kUpdateCount = QStringLiteral("updateCount");
    static inline const QString kCheckInRewardQuery = QStringLiteral("checkInRewardQuery");
    static inline const QString kCdKeyInRewardQuery = QStringLiteral("cdKeyInRewardQuery");
    static inline const QString kUpdateTab = QStringLiteral("updateTab");

    explicit CheckInController(CheckInUi ui, QObject* parent = nullptr)
        : BaseController(parent), m_ui(std::move(ui)) {}

    QStringList shouldNotifyIds() const override {
        return {kUpdateCount, kCheckInRewardQuery, kCdKeyInRewardQuery, kUpdateTab};
    }
    void onPageInit() override;

    // The record and both lists at once; the loading box stays until all three are back.
    QCoro::Task<void> refresh();
    QCoro::Task<void> checkInRewardQuery();
    QCoro::Task<void> cdKeyInRewardQuery();
    // The service alone decides whether a draw is allowed.
    QCoro::Task<void> drawReward();
    void changeTab(int index);

    // A code's status: "Unused" opens the redeem screen, "Used" does nothing.
    void tapCodeStatus(const CdKeyRewardModel& reward);
    void copyCode(const QString& code);

    // The statistics tiles' numbers from the stored record ("0" when missing).
    struct Stats {
        QString rewardMinutes;
        QString count;
        QString points;
    };
    static Stats stats();
    // A reward time as the rows show it; fractions of a millisecond are dropped.
    static QString formatTime(const std::optional<JsonNumber>& ms);

    int tab() const { return m_tab; }
    const std::vector<CheckInRewardModel>& timeRewards() const { return m_timeRewards; }
    const std::vector<CdKeyRewardModel>& codeRewards() const { return m_codeRewards; }
    // Refreshes finished so far (tests and views wait on it).
    int refreshes() const { return m_refreshes; }

private:
    CheckInUi m_ui;
    int m_tab = 0;
    std::vector<CheckInRewardModel> m_timeRewards;
    std::vector<CdKeyRewardModel> m_codeRewards;
    int m_refreshes = 0;
};
