/*
 * Loads and holds the data behind the invitation screen: the user's id, the inviter, the referral
 * rate and the rewarded invitations. loadData() awaits its requests one after another and skips
 * the personal ones when signed out. The coroutines keep a QPointer to the controller and stop
 * after a co_await if it has been destroyed, because using members then would be invalid.
 */
#include "app/pages/recommend/recommend_controller.h"

#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/toast_presenter.h"
#include "velunar_build_settings.h"

#include <QPointer>

namespace {
// Fixed text, the same in every language.
const QString kLinked = QStringLiteral("绑定成功");
// How much of the website address the row keeps before "...".
constexpr int kShownSiteChars = 14;

// Trailing slashes are removed because invitePath() starts with one; joined as they are, the link
// would contain a double slash.
QString website() {
    QString site = QString::fromUtf8(velunar::settings::kWebsiteHost);
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    return site;
}
QString invitePath(qint64 userId) {
    return QStringLiteral("/register?aff=") + QString::number(userId);
}
}  // namespace

void RecommendController::onPageInit() {
    BaseController::onPageInit();
    observeEvent<LoginEvent>([this](const LoginEvent&) { notifySingleListener(kLoginStatus); });
    observeEvent<LogoutEvent>([this](const LogoutEvent&) { notifySingleListener(kLoginStatus); });
    observeEvent<LanguageEvent>([this](const LanguageEvent&) {
        // Signed out, there is no personal data to reload. Otherwise both requests start without
        // being awaited, so they may finish in either order.
        if (!signedIn()) return;
        loadUserInfo();
        fetchInviteList();
    });
}

bool RecommendController::signedIn() {
    return !StorageUtil::token().isEmpty();
}

QCoro::Task<void> RecommendController::loadData() {
    QPointer<RecommendController> self(this);
    if (signedIn()) {
        co_await loadUserInfo();
        if (!self) co_return;
        co_await fetchInviteList();
        if (!self) co_return;
    }
    co_await fetchDisplayConfig();
    if (!self) co_return;
    updateUI();
    ++m_loads;
}

QCoro::Task<void> RecommendController::loadUserInfo() {
    QPointer<RecommendController> self(this);
    co_await fetchUserInfo();
    if (!self) co_return;
    // With no stored info the former id and inviter stay. An absent id becomes nullopt, while an
    // absent referBy becomes 0.
    if (const auto info = UserInfoStorage::loadUserInfo()) {
        m_userId = info->id ? std::optional<qint64>(info->id->toInt()) : std::nullopt;
        m_inviter = info->referBy ? info->referBy->toInt() : 0;
    }
    notifySingleListener(kUpdateUserInfo);
}

QCoro::Task<void> RecommendController::fetchInviteList() {
    QPointer<RecommendController> self(this);
    const ResResult result = co_await RequestManager::getInviteRecordList();
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    // A failed request has already returned and kept the old list. A successful one replaces it
    // whole, and a payload that is not an array empties it.
    std::vector<AffiliateModel> list;
    if (result.payload().is_array()) {
        for (const Json& item : result.payload()) list.push_back(AffiliateModel::fromJson(item));
    }
    m_records = std::move(list);
    notifySingleListener(kUpdateList);
}

void RecommendController::updateUI() {
    if (const auto display = DisplayStorage::loadDisplayConfig()) m_referRate = display->signUpReferRate;
    notifySingleListener(kUpdateUserInfo);
}

QCoro::Task<void> RecommendController::userBind(QString code) {
    QPointer<RecommendController> self(this);
    if (code.isEmpty()) co_return;
    const ResResult result = co_await RequestManager::referBinding(code);
    if (!self) co_return;
    if (!result.isSuccess()) {
        ToastPresenter::show(result.msg());
        co_return;
    }
    ToastPresenter::show(kLinked);
    // Loads the user info again so that listeners are notified after the new binding.
    co_await loadUserInfo();
}

QString RecommendController::totalAward() const {
    qint64 seconds = 0;
    for (const auto& r : m_records) seconds += r.award ? r.award->toInt() : 0;
    return hoursText(seconds);
}

QString RecommendController::hoursText(qint64 seconds) {
    // Integer division drops a started hour: 7199 seconds give 1. totalAward() adds up the seconds
    // first, so two awards of 1800 seconds give 1 hour, not 0.
    return S::current().hours_amount(QString::number(seconds / 3600));
}

QString RecommendController::inviteLink(qint64 userId) {
    return website() + invitePath(userId);
}

QString RecommendController::shortInviteLink(qint64 userId) {
    const QString site = website();
    // The 3 is the length of the dots, so an address is cut only when that makes it shorter: 17
    // characters stay whole, 18 become 14 plus "...".
    const QString shown = site.size() > kShownSiteChars + 3 ? site.left(kShownSiteChars) + QStringLiteral("...") : site;
    return shown + invitePath(userId);
}
