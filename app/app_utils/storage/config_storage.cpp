/*
 * Keeps two JSON objects in the preferences, each under its own key, and answers questions about
 * single fields. Saving writes the serialised object as text; reading goes through loadObject()
 * and then the model's fromJson(). No decoded model is held here, so getters that need a record
 * decode it again on each call and fall back to a built-in value, empty text or false when there
 * is none.
 */
#include "app/app_utils/storage/config_storage.h"

#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"

#include "velunar_build_settings.h"

#include <QRegularExpression>

namespace {

std::optional<Json> loadObject(const QString& key) {
    const QString text = SPUtils::instance().getString(key);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    // That value is not an object, so the check below turns it into nullopt, as it does arrays and
    // bare numbers.
    Json json = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    return json;
}

}  // namespace

QCoro::Task<bool> ConfigStorage::save(Json map) {
    co_return co_await SPUtils::instance().putString(StorageUtil::kConfig, QString::fromStdString(map.dump()));
}

std::optional<ConfigModel> ConfigStorage::load() {
    const auto json = loadObject(StorageUtil::kConfig);
    return json ? std::optional<ConfigModel>(ConfigModel::fromJson(*json)) : std::nullopt;
}

QString ConfigStorage::lastVersion() {
    const auto config = load();
    return config ? config->windowsLatestVersion.value_or(QString()) : QString();
}

QString ConfigStorage::lastLink() {
    const auto config = load();
    return config ? config->windowsLatestLink.value_or(QString()) : QString();
}

QString ConfigStorage::currencyRate() {
    const auto config = load();
    // A record that lacks the rate also gives "7.0"; a rate that is present is returned unchanged,
    // even if empty.
    return config && config->currencyRate ? *config->currencyRate : QStringLiteral("7.0");
}

QString ConfigStorage::deliveryDomain() {
    return QString::fromUtf8(velunar::settings::kDeliveryOrigin);
}

QCoro::Task<bool> DisplayStorage::save(Json map) {
    co_return co_await SPUtils::instance().putString(StorageUtil::kDisplayConfig, QString::fromStdString(map.dump()));
}

std::optional<DisplayConfigModel> DisplayStorage::loadDisplayConfig() {
    const auto json = loadObject(StorageUtil::kDisplayConfig);
    return json ? std::optional<DisplayConfigModel>(DisplayConfigModel::fromJson(*json)) : std::nullopt;
}

QString DisplayStorage::regHost() {
    const auto config = loadDisplayConfig();
    if (!config) {
        return QString::fromUtf8(velunar::settings::kRegistrationHost);
    }
    // The pattern has no anchor, so every occurrence is removed, not just a leading one.
    static const QRegularExpression scheme(QStringLiteral("https?://"));
    return QString(config->channelRegDomain).remove(scheme);
}

QString DisplayStorage::officialWebsite() {
    const auto config = loadDisplayConfig();
    return config ? config->officialWebsiteRedirectUrl : QString::fromUtf8(velunar::settings::kWebsiteHost);
}

bool DisplayStorage::alipayEnable() {
    const auto config = loadDisplayConfig();
    // Only the value 1 enables the method; 0, 2 or a missing record all give false.
    return config && config->alipayEnable == 1;
}

bool DisplayStorage::wechatpayEnable() {
    const auto config = loadDisplayConfig();
    return config && config->wechatpayEnable == 1;
}

bool DisplayStorage::unionpayEnable() {
    const auto config = loadDisplayConfig();
    return config && config->unionpayEnable == 1;
}
