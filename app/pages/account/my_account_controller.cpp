#include "app/pages/account/my_account_controller.h"

#include "app/app_utils/storage/config_storage.h"
#include "app/app_utils/traffic_format.h"
#include "app_assets/s.h"
#include "common_utils/network/request_manager.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/url_util.h"
#include "tressel_utils/event_bus.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAccount, "velunar.account")

MyAccountController::MyAccountController(Options options, QObject* parent)
    : BaseController(parent),
      m_ui(options.ui ? std::move(*options.ui) : AccountUi::standard()),
      m_connection(std::move(options.connection)) {}

QStringList MyAccountController::shouldNotifyIds() const {
    return {kDailyCheckIn, kUpdateUserInfo};
}

void MyAccountController::onPageInit() {
    BaseController::onPageInit();
    showStoredRecord();
}

void MyAccountController::onPageStart() {
    loadUserInfo();
}

void MyAccountController::showStoredRecord() {
    m_userInfo = UserInfoStorage::loadUserInfo();
    // The counters as stored: a numeric text counts by its value, anything else as 0.
    const QByteArray text = SPUtils::instance().getString(StorageUtil::kUserInfo).toUtf8();
    const Json raw = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    const auto counter = [&raw](const char* key) {
        return raw.is_object() && raw.contains(key) ? TrafficFormat::fromJson(raw[key]) : TrafficFormat::format(0);
    };
    m_downstream = counter("d");
    m_upstream = counter("u");
}

QCoro::Task<void> MyAccountController::loadUserInfo() {
    QPointer<MyAccountController> self(this);
    co_await fetchUserInfo();
    if (!self) co_return;
    // A refresh that was under way while the user signed out must not bring the record back.
    if (!StorageUtil::isLogin() && UserInfoStorage::loadUserInfo()) {
        co_await UserInfoStorage::clear();
        if (!self) co_return;
    }
    showStoredRecord();
    notifySingleListener(kUpdateUserInfo);
}

bool MyAccountController::signedIn() {
    return StorageUtil::isLogin();
}

bool MyAccountController::showsLatestVersion() {
    return !StorageUtil::upgrade();
}

bool MyAccountController::showsPhoneRow() {
    return S::current().localeName() == QLatin1String("zh_CN");
}

QCoro::Task<void> MyAccountController::logOut() {
    QPointer<MyAccountController> self(this);
    co_await StorageUtil::logout();
    if (!self) co_return;
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    // The shell's page stays: it shows its signed-out form from here on.
    showStoredRecord();
    notifySingleListener(kUpdateUserInfo);
    if (m_ui.canPop && m_ui.canPop()) {
        m_ui.pop();
        m_ui.jumpTo(kHomeTab);
    }
}

QCoro::Task<void> MyAccountController::signOut() {
    if (m_leaving) co_return;
    QPointer<MyAccountController> self(this);
    const bool confirmed = m_ui.confirmDeletion ? co_await m_ui.confirmDeletion() : false;
    if (!self || !confirmed) co_return;
    m_leaving = true;
    const ResResult result = co_await RequestManager::signOut();
    // From here on the user is leaving whatever the service answered: the local sign-in goes,
    // the tunnel stops. The page may be gone already; the rest needs none of it.
    const AccountUi ui = self ? self->m_ui : AccountUi::standard();
    const AccountConnection connection = self ? self->m_connection : AccountConnection{};
    if (!result.isSuccess()) {
        qCInfo(lcAccount) << "account deletion refused:" << result.code();
    }
    co_await StorageUtil::logout();
    GlobalEventBus::dispatchEvent(LogoutEvent{});
    co_await stopTunnel(connection);
    if (ui.showToastAndWait) co_await ui.showToastAndWait(result.msg());
    if (ui.go) ui.go(QStringLiteral("/login"));
    if (self) self->m_leaving = false;
}

QCoro::Task<void> MyAccountController::stopTunnel(AccountConnection connection) {
    if (!connection.stop) co_return;
    co_await connection.stop();
    if (!connection.isRunning) co_return;
    // A stop the host could not complete shows its coded error; the core must not keep
    // carrying a deleted account's traffic, so it is stopped once more and checked again.
    for (int attempt = 0; attempt < 2 && co_await connection.isRunning(); ++attempt) {
        qCWarning(lcAccount) << "tunnel still up after stop, stopping again";
        co_await connection.stop();
    }
}

void MyAccountController::upgradeVersion() {
    const QString link = ConfigStorage::lastLink();
    if (link.isEmpty()) return;
    UrlUtil::openUri(QUrl(link));
}

void MyAccountController::renewNow() {
    m_ui.popToRoot();
    m_ui.jumpTo(kShopTab);
}

void MyAccountController::tapAccountRow() {
    m_ui.push(hasAccount() ? QStringLiteral("/changePwd") : QStringLiteral("/setAccount"), {});
}

void MyAccountController::tapEmailRow() {
    m_ui.push(QStringLiteral("/setEmail"),
              hasEmail() ? QVariant(QVariantMap{{QStringLiteral("isChange"), true}}) : QVariant());
}

void MyAccountController::tapPhoneRow() {
    m_ui.push(QStringLiteral("/setMobile"),
              hasMobile() ? QVariant(QVariantMap{{QStringLiteral("isChange"), true}}) : QVariant());
}

void MyAccountController::tapDailyRewards() {
    m_ui.push(QStringLiteral("/dailyCheckIn"), {});
}

void MyAccountController::tapRedeemCode() {
    m_ui.push(QStringLiteral("/redeemCode"), {});
}
