/*
 * Answers account questions from one JSON record in the preferences: identity, time left,
 * membership group and benefits. The queries load the record through loadUserInfo(), and those
 * about time compare its millisecond timestamps with nowMs(), which a test clock can replace. A
 * missing or unreadable record is treated as no user, so each query has a defined result without
 * one.
 */
#include "app/app_utils/storage/user_info_storage.h"

#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"

#include <QDateTime>

namespace {

std::function<qint64()>& testClock() {
    // Holds an empty function until a test sets one; setting an empty function again brings the
    // system clock back.
    static std::function<qint64()> c;
    return c;
}

qint64 expireMs(const UserInfo& info) {
    // A record without an expiry counts as expiring at the epoch, so isExpired() is true for it.
    return info.expireTime ? info.expireTime->toInt() : 0;
}

}  // namespace

qint64 UserInfoStorage::nowMs() {
    return testClock() ? testClock()() : QDateTime::currentMSecsSinceEpoch();
}

void UserInfoStorage::setClockForTesting(std::function<qint64()> c) {
    testClock() = std::move(c);
}

QCoro::Task<bool> UserInfoStorage::save(Json data) {
    co_return co_await SPUtils::instance().putString(StorageUtil::kUserInfo, QString::fromStdString(data.dump()));
}

std::optional<UserInfo> UserInfoStorage::loadUserInfo() {
    const QString text = SPUtils::instance().getString(StorageUtil::kUserInfo);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    const Json json = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    return UserInfo::fromJson(json);
}

QCoro::Task<bool> UserInfoStorage::clear() {
    co_return co_await SPUtils::instance().remove(StorageUtil::kUserInfo);
}

QString UserInfoStorage::loginUuid() {
    const auto info = loadUserInfo();
    return info && info->uuid ? *info->uuid : QString();
}

QString UserInfoStorage::userId() {
    const auto info = loadUserInfo();
    return info && info->id ? info->id->toString() : QString();
}

qint64 UserInfoStorage::getTimeOutSeconds() {
    const auto info = loadUserInfo();
    if (!info) {
        return 0;
    }
    // The remainder is lost on both sides of zero: 1500 ms left gives 1, and 500 ms past expiry
    // gives 0 although isExpired() is already true.
    return (expireMs(*info) - nowMs()) / 1000;  // C++ division drops the fraction toward zero
}

bool UserInfoStorage::isExpired() {
    const auto info = loadUserInfo();
    return !info || nowMs() > expireMs(*info);
}

std::chrono::milliseconds UserInfoStorage::diff() {
    const auto info = loadUserInfo();
    // Without a record the expiry is taken as 0, so the result is minus the current time, a large
    // negative value rather than zero.
    return std::chrono::milliseconds((info ? expireMs(*info) : 0) - nowMs());
}

std::pair<qint64, qint64> UserInfoStorage::inDaysAndMinutes() {
    const auto info = loadUserInfo();
    if (!info) {
        return {0, 0};
    }
    const qint64 left = expireMs(*info) - nowMs();
    // The minutes are not what remains after the days: 25 hours left is 90,000,000 ms, which gives
    // {1, 1500}.
    return {left / (24LL * 3600 * 1000), left / (60LL * 1000)};
}

VipTagType UserInfoStorage::vipTagType() {
    const auto info = loadUserInfo();
    // A missing record or group becomes empty text, which matches neither case below and ends as
    // standard.
    const QString group = info && info->nodeGroup ? *info->nodeGroup : QString();
    if (group == QLatin1String("2")) {
        return VipTagType::lite;
    }
    if (group == QLatin1String("100")) {
        return VipTagType::trial;
    }
    return VipTagType::standard;
}

bool UserInfoStorage::isNodeGroup2() {
    const auto info = loadUserInfo();
    return info && info->nodeGroup == QStringLiteral("2");
}

bool UserInfoStorage::hasNewBenefits() {
    const auto info = loadUserInfo();
    // A yearly payer is ruled out first, whatever the benefits date says.
    if (!info || (info->yearlyPaidUser && info->yearlyPaidUser->toDouble() == 1.0)) {
        return false;
    }
    const double benefits = info->benefitsExpireTime ? info->benefitsExpireTime->toDouble() : 0.0;
    // The comparison is strict and a missing date counts as 0, so benefits ending exactly now, or
    // without a date, give false.
    return benefits > static_cast<double>(nowMs());
}

qint64 UserInfoStorage::adValue() {
    const auto info = loadUserInfo();
    return info && info->adEligibility ? info->adEligibility->toInt() : 0;
}

bool UserInfoStorage::isInfoEmpty() {
    const auto info = loadUserInfo();
    return !info || (!info->hasEmail() && !info->hasMobile() && !info->hasAccount());
}
