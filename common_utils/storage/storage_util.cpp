/*
 * Maps each app setting to a key and a default in the shared SPUtils instance. Getters read
 * memory, so they return defaults until the preferences are loaded. Setters drop the returned
 * task, so callers do not learn whether the save succeeded. The language hook and version override
 * live outside the preferences and last only for the run.
 */
#include "common_utils/storage/storage_util.h"

#include "common_utils/storage/sp_utils.h"

#include "velunar_build_settings.h"

#include <QLocale>

namespace {

SPUtils& sp() {
    return SPUtils::instance();
}

// The territory is checked besides the script, so Chinese set to Taiwan, Hong Kong or Macao gives
// false even with the simplified script, while Chinese in Singapore gives true unless the script
// is traditional.
bool systemIsSimplifiedChinese() {
    const QLocale locale = QLocale::system();
    return locale.language() == QLocale::Chinese && locale.script() != QLocale::TraditionalChineseScript
           && locale.territory() != QLocale::Taiwan && locale.territory() != QLocale::HongKong
           && locale.territory() != QLocale::Macao;
}

std::function<bool()>& chineseHook() {
    static std::function<bool()> hook;
    return hook;
}

QString& versionOverride() {
    static QString v;
    return v;
}

}  // namespace

QString StorageUtil::token() {
    return sp().getString(kToken);
}
void StorageUtil::setToken(const QString& value) {
    sp().putString(kToken, value);
}
// An empty token means signed out, the same as an absent one.
bool StorageUtil::isLogin() {
    return !token().isEmpty();
}

// The default is worked out on each call, so until a value is stored the result follows the
// current language.
bool StorageUtil::smartMode() {
    return sp().getBool(kSmartMode, isSimplifiedChinese());
}
void StorageUtil::setSmartMode(bool value) {
    sp().putBool(kSmartMode, value);
}

bool StorageUtil::freeTrial() {
    return sp().getBool(kFreeTrial, false);
}
void StorageUtil::setFreeTrial(bool value) {
    sp().putBool(kFreeTrial, value);
}

bool StorageUtil::firstInstall() {
    return sp().getBool(kFirstInstall, true);
}
void StorageUtil::setFirstInstall(bool) {
    sp().putBool(kFirstInstall, false);
}

bool StorageUtil::upgrade() {
    return sp().getBool(upgradeKey(), true);
}
void StorageUtil::setUpgrade(bool) {
    sp().putBool(upgradeKey(), false);
}
// Each version has its own key: 1.2.0 uses version_1.2.0, so after an update upgrade() starts at
// true again.
QString StorageUtil::upgradeKey() {
    return QStringLiteral("version_") + appVersion();
}

QString StorageUtil::baseUrl() {
    return sp().getString(kBaseUrl, defaultBaseUrl());
}
void StorageUtil::setBaseUrl(const QString& value) {
    sp().putString(kBaseUrl, value);
}
QString StorageUtil::defaultBaseUrl() {
    return QString::fromUtf8(velunar::settings::kApiOrigin);
}

QString StorageUtil::gid() {
    return sp().getString(kGid);
}
void StorageUtil::setGid(const QString& value) {
    sp().putString(kGid, value);
}
QString StorageUtil::twclid() {
    return sp().getString(kTwclid);
}
void StorageUtil::setTwclid(const QString& value) {
    sp().putString(kTwclid, value);
}
QString StorageUtil::bdVid() {
    return sp().getString(kBdVid);
}
void StorageUtil::setBdVid(const QString& value) {
    sp().putString(kBdVid, value);
}
QString StorageUtil::androidId() {
    return sp().getString(kAndroidId);
}
void StorageUtil::setAndroidId(const QString& value) {
    sp().putString(kAndroidId, value);
}

bool StorageUtil::autoConnect() {
    return sp().getBool(kAutoConnect, false);
}
void StorageUtil::setAutoConnect(bool value) {
    sp().putBool(kAutoConnect, value);
}
bool StorageUtil::startAtLogin() {
    return sp().getBool(kStartAtLogin, false);
}
void StorageUtil::setStartAtLogin(bool value) {
    sp().putBool(kStartAtLogin, value);
}

// The token is overwritten with empty text, which isLogin() reads as signed out. Both changes are
// in memory before the first wait, and the task then follows the removal of the user record.
QCoro::Task<void> StorageUtil::logout() {
    sp().putString(kToken, QString());
    co_await sp().remove(kUserInfo);
}

void StorageUtil::setSimplifiedChineseHook(std::function<bool()> hook) {
    chineseHook() = std::move(hook);
}
bool StorageUtil::isSimplifiedChinese() {
    const auto& hook = chineseHook();
    return hook ? hook() : systemIsSimplifiedChinese();
}

// Changes which key upgrade() and setUpgrade() use, so it belongs before them. An empty version
// brings back the built-in one.
void StorageUtil::setAppVersion(const QString& version) {
    versionOverride() = version;
}
QString StorageUtil::appVersion() {
    const QString& v = versionOverride();
    return v.isEmpty() ? QString::fromUtf8(velunar::settings::kAppVersion) : v;
}
