/*
 * Loads the user record and two reward lists, runs a reward draw and tells listeners by id which
 * part has changed. A refresh starts the three requests together and ends when all have answered;
 * a successful draw ends in another refresh, so the numbers and lists take in its result. The
 * screen's part is done through the optional functions in m_ui, each tested before it is called.
 * The coroutines hold a QPointer to the controller and check it after a wait, because it may be
 * destroyed meanwhile.
 */
#include "app/pages/rewards/check_in_controller.h"

#include "app/app_utils/storage/user_info_storage.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/utils/date_extensions.h"
#include "common_utils/utils/toast_presenter.h"

#include <QPointer>

namespace {

// Anything but a JSON array gives an empty list. Items are not filtered: one that isn't an object
// still becomes an entry, with all its fields absent.
template <class Model>
std::vector<Model> listFrom(const Json& data) {
    std::vector<Model> out;
    if (data.is_array()) {
        for (const Json& item : data) out.push_back(Model::fromJson(item));
    }
    return out;
}

QString numberText(const std::optional<JsonNumber>& n) {
    return n ? n->toString() : QStringLiteral("0");
}

}  // namespace

void CheckInController::onPageInit() {
    BaseController::onPageInit();
    refresh();
}

QCoro::Task<void> CheckInController::refresh() {
    QPointer<CheckInController> self(this);
    // The box goes up before the requests start and comes down after the last answer, also when a
    // list request failed, since those failures end inside their own methods.
    if (m_ui.showLoading) m_ui.showLoading();
    // Started together (tasks run eagerly), then awaited in turn.
    auto record = fetchUserInfo();
    auto times = checkInRewardQuery();
    auto codes = cdKeyInRewardQuery();
    co_await std::move(record);
    co_await std::move(times);
    co_await std::move(codes);
    if (!self) co_return;
    // stats() reads the stored record, so its listeners are told after the record's request has
    // ended.
    notifySingleListener(kUpdateCount);
    if (m_ui.dismissLoading) m_ui.dismissLoading();
    // Counted last, so whoever waits on the number finds the lists updated and the loading box
    // told to close.
    ++m_refreshes;
}

// On failure the service's message is shown and the list loaded earlier stays; no listener is
// notified, as nothing changed.
QCoro::Task<void> CheckInController::checkInRewardQuery() {
    QPointer<CheckInController> self(this);
    const ResResult result = co_await RequestManager::checkInRewardQuery();
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    m_timeRewards = listFrom<CheckInRewardModel>(result.payload());
    notifySingleListener(kCheckInRewardQuery);
}

// Works like checkInRewardQuery() for the code list, with its own id, so either list can arrive
// first or fail alone.
QCoro::Task<void> CheckInController::cdKeyInRewardQuery() {
    QPointer<CheckInController> self(this);
    const ResResult result = co_await RequestManager::cdKeyInRewardQuery();
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    m_codeRewards = listFrom<CdKeyRewardModel>(result.payload());
    notifySingleListener(kCdKeyInRewardQuery);
}

// The animation runs while the service decides. A refusal shows its message and ends after a
// notification; a success closes the animation, shows the message in the reward dialog and then
// refreshes.
QCoro::Task<void> CheckInController::drawReward() {
    QPointer<CheckInController> self(this);
    if (m_ui.showDrawAnimation) m_ui.showDrawAnimation();
    const ResResult result = co_await RequestManager::checkInBox();
    if (!self) co_return;
    if (!result.isSuccess()) {
        // A transport failure without a message shows nothing.
        if (!result.msg().isEmpty() && m_ui.showToastAndWait) {
            co_await m_ui.showToastAndWait(result.msg());
            if (!self) co_return;
        }
        notifySingleListener(kUpdateCount);
        co_return;
    }
    // The overlay has to go before the dialog comes, or the two would be stacked.
    if (m_ui.dismissOverlay) m_ui.dismissOverlay();
    if (m_ui.showRewardDialog) {
        // Just the closing of the dialog matters here: button and close icon both lead on to the
        // refresh.
        co_await m_ui.showRewardDialog(result.msg());
        if (!self) co_return;
    }
    co_await refresh();
}

void CheckInController::changeTab(int index) {
    // A tap on the current tab notifies nobody, which spares the view a rebuild.
    if (index == m_tab) return;
    m_tab = index;
    notifySingleListener(kUpdateTab);
}

void CheckInController::tapCodeStatus(const CdKeyRewardModel& reward) {
    if (reward.unused() && m_ui.push) m_ui.push(QStringLiteral("/redeemCode"), QVariant());
}

void CheckInController::copyCode(const QString& code) {
    if (m_ui.copyToClipboard) m_ui.copyToClipboard(code);
    ToastPresenter::show(S::current().copySuccess());
}

CheckInController::Stats CheckInController::stats() {
    // Read afresh on each call and never cached, so it follows the stored record. A missing record
    // gives three zeros, as does a record without these fields.
    const auto info = UserInfoStorage::loadUserInfo();
    if (!info) return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    return {numberText(info->cumulativeCheckinReward), numberText(info->cumulativeCheckinCount),
            numberText(info->checkinPoint)};
}

QString CheckInController::formatTime(const std::optional<JsonNumber>& ms) {
    return DateExtensions::toFormatDate(ms ? std::optional<qint64>(ms->toInt()) : std::nullopt);
}
