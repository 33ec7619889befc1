/*
 * Turns service JSON into the commerce structs and most of them back again. Small readers look up
 * one key each and answer nullopt for whatever does not fit, so the fromJson functions are plain
 * lists of keys without error handling of their own. The writers are their counterpart: an absent
 * field is written as null and its key is kept. Plans are the exception, with some fields accepted
 * in any JSON kind and a converted price worked out while reading.
 */
#include "app/pages/shop/model/commerce_models.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Strict about the kind: {"code": 12} counts as absent, whereas jsonText would give "12". An empty
// string is a present value.
std::optional<QString> textOf(const Json& json, const char* key) {
    if (!json.is_object()) return std::nullopt;
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A missing key and a non-object both end here; whether the value found counts as a number is left
// to JsonNumber::from.
std::optional<JsonNumber> numberOf(const Json& json, const char* key) {
    if (!json.is_object()) return std::nullopt;
    auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    return JsonNumber::from(*it);
}

std::optional<qint64> intOf(const Json& json, const char* key) {
    const auto n = numberOf(json, key);
    if (!n) return std::nullopt;
    return n->toInt();
}

Json out(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}
Json out(const std::optional<JsonNumber>& v) {
    return v ? v->toJson() : Json(nullptr);
}
Json out(const std::optional<qint64>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

namespace commerce {

QString decimalText(double value) {
    // Handled first, because the number formatting gives "inf" here and the ".0" rule below would
    // make "inf.0" of it.
    if (!std::isfinite(value)) return std::isnan(value) ? QStringLiteral("NaN") : QStringLiteral("Infinity");
    QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole value such as 10 prints as "10" and gains ".0"; 9.99 has its point already, and
    // 1e+20 is left alone because of its exponent.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}

std::optional<QString> jsonText(const Json& value) {
    // A discarded value is what a failed parse without exceptions leaves behind. It has no
    // content, so it is treated like null and does not reach dump().
    if (value.is_null() || value.is_discarded()) return std::nullopt;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (const auto n = JsonNumber::from(value)) return n->toString();
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(value.dump());
}

}  // namespace commerce

GroupType groupTypeFromIndex(int index) {
    switch (index) {
    case 0:
        return GroupType::standard;
    case 1:
        return GroupType::lite;
    default:
        throw std::invalid_argument("Invalid group type: " + std::to_string(index));
    }
}

ProductItem ProductItem::fromJson(const Json& json, double rate) {
    ProductItem p;
    if (!json.is_object()) {
        // Even a malformed plan gets a converted price, "0.00", so cnyPrice is set on both paths.
        p.cnyPrice = QString::number(0.0, 'f', 2);
        return p;
    }
    // Takes any JSON kind as text, so an id sent as 12 or as "12" ends up the same. The name and
    // the feature text below go through textOf and accept strings only.
    auto field = [&json](const char* key) -> std::optional<QString> {
        auto it = json.find(key);
        return it == json.end() ? std::nullopt : commerce::jsonText(*it);
    };
    p.productId = field("id").value_or(QString());
    p.name = textOf(json, "name").value_or(QString());
    p.feature = textOf(json, "productDescription").value_or(QString());
    if (const auto price = numberOf(json, "price")) p.price = price->toDouble();
    p.connector = field("connector");
    p.originalPrice = field("originalPrice");
    p.promoDiscount = field("promoDiscount");
    // Computed after the price is read: 9.99 at a rate of 7.1 is 70.929 and gives "70.93". An
    // absent price is still 0 here and gives "0.00".
    p.cnyPrice = QString::number(p.price * rate, 'f', 2);
    if (const auto g = intOf(json, "shopGroup")) p.shopGroup = int(*g);
    return p;
}

QStringList ProductItem::featureLines() const {
    // Splitting an empty string would return one empty line, so that case is answered first. Parts
    // are not trimmed: "fast, easy" gives "fast" and " easy".
    if (feature.isEmpty()) return {};
    return feature.split(QLatin1Char(','));
}

CouponModel CouponModel::fromJson(const Json& json) {
    CouponModel c;
    c.coupon = textOf(json, "coupon");
    c.discount = intOf(json, "discount");
    c.enable = intOf(json, "enable");
    c.endTime = intOf(json, "endTime");
    c.id = intOf(json, "id");
    c.name = textOf(json, "name");
    c.remark = textOf(json, "remark");
    c.shopid = textOf(json, "shopid");
    c.startTime = intOf(json, "startTime");
    c.stocks = intOf(json, "stocks");
    return c;
}

Json CouponModel::toJson() const {
    return Json{{"coupon", out(coupon)}, {"discount", out(discount)}, {"enable", out(enable)},
                {"endTime", out(endTime)}, {"id", out(id)},             {"name", out(name)},
                {"remark", out(remark)},   {"shopid", out(shopid)},     {"startTime", out(startTime)},
                {"stocks", out(stocks)}};
}

Order Order::fromJson(const Json& json) {
    Order o;
    // Kept as a JsonNumber instead of going through intOf, so the order card prints the amount
    // without a conversion to an integer.
    o.amount = numberOf(json, "amount");
    o.orderid = textOf(json, "orderid");
    o.id = numberOf(json, "id");
    o.logTime = numberOf(json, "logTime");
    o.shopName = textOf(json, "shopName");
    return o;
}

Json Order::toJson() const {
    return Json{{"amount", out(amount)},
                {"orderid", out(orderid)},
                {"id", out(id)},
                {"logTime", out(logTime)},
                {"shopName", out(shopName)}};
}

Redeem Redeem::fromJson(const Json& json) {
    Redeem r;
    r.code = textOf(json, "code");
    r.createUser = numberOf(json, "createUser");
    r.id = numberOf(json, "id");
    r.logTime = numberOf(json, "logTime");
    r.period = numberOf(json, "period");
    r.redeemUser = numberOf(json, "redeemUser");
    r.remark = textOf(json, "remark");
    r.status = numberOf(json, "status");
    return r;
}

Json Redeem::toJson() const {
    return Json{{"code", out(code)},         {"createUser", out(createUser)}, {"id", out(id)},
                {"logTime", out(logTime)},   {"period", out(period)},         {"redeemUser", out(redeemUser)},
                {"remark", out(remark)},     {"status", out(status)}};
}

qint64 Redeem::days() const {
    // Integer division by the 86400 seconds of a day: 2592000 gives 30, 90000 gives 1 and 86399
    // gives 0. An absent period also gives 0.
    return period ? period->toInt() / 86400 : 0;
}

Benefits Benefits::fromJson(const Json& json) {
    Benefits b;
    b.name = textOf(json, "name");
    b.url = textOf(json, "url");
    b.image = textOf(json, "image");
    b.username = textOf(json, "username");
    b.password = textOf(json, "password");
    b.pin = textOf(json, "pin");
    return b;
}

// Only the link and logo keys differ from the old shape. Both readers fill the same fields, so the
// page draws either kind alike. toJson writes "url" and "image", so a perk that was written out
// has to be read back with fromJson.
Benefits Benefits::fromNewJson(const Json& json) {
    Benefits b;
    b.name = textOf(json, "name");
    b.url = textOf(json, "websiteLink");
    b.image = textOf(json, "logoLink");
    b.username = textOf(json, "username");
    b.password = textOf(json, "password");
    b.pin = textOf(json, "pin");
    return b;
}

Json Benefits::toJson() const {
    return Json{{"name", out(name)},         {"url", out(url)},           {"image", out(image)},
                {"username", out(username)}, {"password", out(password)}, {"pin", out(pin)}};
}

QString Benefits::imageAsset() const {
    // A perk named "Music" gives "assets/images/benefits_music.png"; without a name the path is
    // "assets/images/benefits_.png". A new perk name therefore needs a picture under its
    // lower-case form.
    return QStringLiteral("assets/images/benefits_") + name.value_or(QString()).toLower() + QStringLiteral(".png");
}
