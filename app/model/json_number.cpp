/*
 * Sorts a JSON number into a signed 64-bit integer or a double once, on reading, and each later
 * conversion branches on which of the two is held.
 */
#include "app/model/json_number.h"

#include <cmath>
#include <limits>

std::optional<JsonNumber> JsonNumber::from(const Json& value) {
    // Tested first because the integer test below also accepts unsigned values.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        // 9223372036854775808 and above do not fit qint64, so they are held as a rounded double.
        if (u > static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
            return JsonNumber(static_cast<double>(u));
        }
        return JsonNumber(static_cast<qint64>(u));
    }
    if (value.is_number_integer()) {
        return JsonNumber(static_cast<qint64>(value.get<int64_t>()));
    }
    if (value.is_number_float()) {
        return JsonNumber(value.get<double>());
    }
    return std::nullopt;
}

qint64 JsonNumber::toInt() const {
    if (const auto* i = std::get_if<qint64>(&m_value)) {
        return *i;
    }
    const double d = std::get<double>(m_value);
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) {
        return 0;
    }
    // The literal is 2^63, one above the qint64 maximum, which a double cannot represent; hence >=
    // rather than >.
    if (d >= 9.2233720368547758e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (d <= -9.2233720368547758e18) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::trunc(d));
}

double JsonNumber::toDouble() const {
    if (const auto* i = std::get_if<qint64>(&m_value)) {
        return static_cast<double>(*i);
    }
    return std::get<double>(m_value);
}

QString JsonNumber::toString() const {
    return QString::fromStdString(toJson().dump());
}

Json JsonNumber::toJson() const {
    if (const auto* i = std::get_if<qint64>(&m_value)) {
        return Json(static_cast<int64_t>(*i));
    }
    return Json(std::get<double>(m_value));
}
