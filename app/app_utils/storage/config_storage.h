#pragma once
// The two backend-steered records, stored as the backend's JSON text and decoded on every read.

#include "app/model/config_model.h"

#include <QCoroTask>

#include <optional>

class ConfigStorage final {
public:
    ConfigStorage() = delete;

    static QCoro::Task<bool> save(Json map);
    static std::optional<ConfigModel> load();
    static QString lastVersion();
    static QString lastLink();
    // The rate product prices are multiplied by: the stored text, "7.0" without one.
    static QString currencyRate();
    // The built-in delivery origin.
    static QString deliveryDomain();
};

class DisplayStorage final {
public:
    DisplayStorage() = delete;

    static QCoro::Task<bool> save(Json map);
    static std::optional<DisplayConfigModel> loadDisplayConfig();
    // channelRegDomain without any "http://"/"https://"; the built-in host without a record.
    static QString regHost();
    static QString officialWebsite();
    static bool alipayEnable();
    static bool wechatpayEnable();
    static bool unionpayEnable();
};
