#pragma once
// "/superLotto": the current draw, one bet per confirmed dialog, and the user's bets. The
// service charges, checks eligibility and picks the winner. Widget-free; the betting dialog
// comes in as a function so tests answer it.

#include "app/pages/rewards/lottery_models.h"
#include "tressel_utils/base_controller.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class SuperLottoController final : public BaseController {
    Q_OBJECT
public:
    static inline const QString kUpdateLotteryInfo = QStringLiteral("updateLotteryInfo");
    static inline const QString kUpdateUserList = QStringLiteral("updateUserList");
    static inline const QString kUpdateHeight = QStringLiteral("updateHeight");

    // The betting dialog: true for "Confirm".
    using BetDialog = std::function<QCoro::Task<bool>()>;
    explicit SuperLottoController(BetDialog dialog, QObject* parent = nullptr)
        : BaseController(parent), m_dialog(std::move(dialog)) {}

    QStringList shouldNotifyIds() const override { return {kUpdateLotteryInfo, kUpdateUserList, kUpdateHeight}; }
    void onPagePostFrame() override;

    QCoro::Task<void> loadInfo();
    QCoro::Task<void> getMyList();
    // "Join Lottery": the dialog, then one bet when confirmed.
    QCoro::Task<void> joinWithDialog();
    // One bet on the current draw; nothing without one.
    QCoro::Task<void> clickJoin();
    QString formatLotteryInfo() const;

    // Seconds as whole days, hours (0-23) and minutes (0-59); the seconds are dropped.
    static QString durationText(qint64 seconds);

    const std::optional<LotteryInfo>& info() const { return m_info; }
    const std::vector<MyLottery>& bets() const { return m_bets; }
    int loads() const { return m_loads; }

private:
    BetDialog m_dialog;
    std::optional<LotteryInfo> m_info;
    std::vector<MyLottery> m_bets;
    int m_loads = 0;
};
