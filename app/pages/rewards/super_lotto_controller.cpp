/*
 * Loads the current draw and the user's bets as two separate requests, each storing its result and
 * then notifying its own listener id. A confirmed bet goes from joinWithDialog() to clickJoin(),
 * which reloads both on success. A failed request shows a toast and leaves the stored data as it
 * was.
 */
#include "app/pages/rewards/super_lotto_controller.h"

#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/toast_presenter.h"

#include <QPointer>

void SuperLottoController::onPagePostFrame() {
    loadInfo();
    getMyList();
}

QCoro::Task<void> SuperLottoController::loadInfo() {
    QPointer<SuperLottoController> self(this);
    const ResResult result = co_await RequestManager::getLastLottery();
    // The controller may be destroyed during the request, so no member may be touched before this
    // check.
    if (!self) co_return;
    ++m_loads;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    if (result.payload().is_object()) m_info = LotteryInfo::fromJson(result.payload());
    notifySingleListener(kUpdateLotteryInfo);
}

QCoro::Task<void> SuperLottoController::getMyList() {
    QPointer<SuperLottoController> self(this);
    const ResResult result = co_await RequestManager::getMyLottery();
    if (!self) co_return;
    ++m_loads;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    std::vector<MyLottery> list;
    // A payload that is not an array empties the list, whereas loadInfo() keeps the old draw when
    // its payload is not an object.
    if (result.payload().is_array()) {
        for (const Json& item : result.payload()) list.push_back(MyLottery::fromJson(item));
    }
    m_bets = std::move(list);
    notifySingleListener(kUpdateUserList);
}

QCoro::Task<void> SuperLottoController::joinWithDialog() {
    QPointer<SuperLottoController> self(this);
    if (!m_dialog) co_return;
    const bool confirmed = co_await m_dialog();
    if (!self || !confirmed) co_return;
    co_await clickJoin();
}

QCoro::Task<void> SuperLottoController::clickJoin() {
    QPointer<SuperLottoController> self(this);
    if (!m_info || !m_info->id) co_return;
    const ResResult result = co_await RequestManager::joinLotteryById(QString::number(m_info->id->toInt()));
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    // Both reloads start before the first co_await, so neither request waits for the other.
    auto info = loadInfo();
    auto list = getMyList();
    co_await std::move(info);
    co_await std::move(list);
}

QString SuperLottoController::formatLotteryInfo() const {
    return durationText(m_info && m_info->award ? m_info->award->toInt() : 0);
}

QString SuperLottoController::durationText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    // For example, 93784 seconds give 1 day, 7384 / 3600 = 2 hours and 184 / 60 = 3 minutes; the
    // last 4 seconds are dropped.
    const qint64 days = seconds / 86400;
    const int hours = int(seconds % 86400 / 3600);
    const int minutes = int(seconds % 3600 / 60);
    return S::current().duration_format(int(days), hours, minutes);
}
