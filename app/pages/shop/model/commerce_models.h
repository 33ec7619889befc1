#pragma once
// What the shop, order, redeem and perks calls answer. Every field is optional: a value of
// another JSON kind than its own counts as absent, so a malformed answer never throws.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Plan groups: the shop's two tabs.
enum class GroupType { standard, lite };

// Tab 0 is standard, 1 is lite; any other index throws std::invalid_argument with
// "Invalid group type: <index>".
GroupType groupTypeFromIndex(int index);

// One membership plan of the shop list.
struct ProductItem {
    QString productId;  // "id" of any JSON kind, as text
    QString name;
    QString feature;  // feature lines separated by ","
    QString desc;
    double price = 0;  // US dollars
    QString currencySymbol = QStringLiteral("$");
    std::optional<QString> connector;
    std::optional<QString> originalPrice;
    std::optional<QString> promoDiscount;
    std::optional<QString> cnyPrice;  // price x currency rate, two decimals
    int shopGroup = 0;                // 1 standard, 2 lite

    // rate multiplies the price for cnyPrice.
    static ProductItem fromJson(const Json& json, double rate);
    QStringList featureLines() const;
};

// The answer to a discount-code check.
struct CouponModel {
    std::optional<QString> coupon;
    std::optional<qint64> discount;  // percent taken off
    std::optional<qint64> enable;
    std::optional<qint64> endTime;
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> remark;
    std::optional<QString> shopid;
    std::optional<qint64> startTime;
    std::optional<qint64> stocks;

    static CouponModel fromJson(const Json& json);
    Json toJson() const;
};

struct Order {
    std::optional<JsonNumber> amount;
    std::optional<QString> orderid;
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> logTime;  // milliseconds since the epoch
    std::optional<QString> shopName;

    static Order fromJson(const Json& json);
    Json toJson() const;
};

struct Redeem {
    std::optional<QString> code;
    std::optional<JsonNumber> createUser;
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> logTime;
    std::optional<JsonNumber> period;  // seconds of membership
    std::optional<JsonNumber> redeemUser;
    std::optional<QString> remark;
    std::optional<JsonNumber> status;

    static Redeem fromJson(const Json& json);
    Json toJson() const;
    // Whole days of the period (a fraction of a day is dropped).
    qint64 days() const;
};

// One membership perk. Read from either answer shape; written with the first.
struct Benefits {
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> image;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> pin;

    // Keys "name", "url", "image", "username", "password", "pin".
    static Benefits fromJson(const Json& json);
    // Keys "name", "websiteLink", "logoLink", "username", "password", "pin".
    static Benefits fromNewJson(const Json& json);
    Json toJson() const;
    // The picture shown beside the name: "assets/images/benefits_" + lower-case name + ".png".
    QString imageAsset() const;
};

// Each element of an array, converted; anything but an array gives an empty list.
template <class T, class F>
std::vector<T> modelsFrom(const Json& array, F convert) {
    std::vector<T> out;
    if (!array.is_array()) return out;
    for (const Json& e : array) out.push_back(convert(e));
    return out;
}

namespace commerce {
// A double as the service's clients print it: shortest form, with ".0" when whole (10 → "10.0").
QString decimalText(double value);
// A JSON value as text: strings as they are, numbers as written, booleans as "true"/"false",
// objects and arrays as compact JSON; null and absent give nullopt.
std::optional<QString> jsonText(const Json& value);
}  // namespace commerce
