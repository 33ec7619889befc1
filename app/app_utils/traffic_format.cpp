/*
 * Turns a raw traffic counter into display text; the JSON and optional-number entry points reduce
 * their input to a double and share format().
 */
#include "app/app_utils/traffic_format.h"

#include "app/model/json_number.h"

#include <array>
#include <cmath>

QString TrafficFormat::format(double value) {
    double bytes = value * 5;
    // Catches NaN and infinity too.
    if (!std::isfinite(bytes) || bytes <= 0) return QStringLiteral("0 B");
    static const std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    // A counter of 1000 becomes 5000 bytes, one division gives "4.88 KB"; beyond TB the number
    // just grows.
    while (bytes >= 1024 && unit < units.size() - 1) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString TrafficFormat::fromJson(const Json& value) {
    if (value.is_number()) return format(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        return format(ok ? v : 0.0);
    }
    return format(0.0);
}

QString TrafficFormat::fromNumber(const std::optional<JsonNumber>& value) {
    return format(value ? value->toDouble() : 0.0);
}
