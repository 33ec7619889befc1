/*
 * Turns epoch milliseconds from integers, doubles or JSON numbers into local QDateTimes and their
 * display text. The overloads end in the qint64 one, and format() turns a missing date into an
 * empty text.
 */
#include "common_utils/utils/date_extensions.h"

#include <cmath>
#include <limits>

namespace {
QString format(const std::optional<QDateTime>& d) {
    return d ? d->toString(QString::fromLatin1(DateExtensions::kPattern)) : QString();
}
}  // namespace

std::optional<QDateTime> DateExtensions::toDate(std::optional<qint64> ms) {
    if (!ms) return std::nullopt;
    const QDateTime d = QDateTime::fromMSecsSinceEpoch(*ms, Qt::LocalTime);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// Truncates towards zero, so 1500.9 gives 1500. The range check has to come before the cast,
// because converting an out-of-range double to qint64 is undefined.
std::optional<QDateTime> DateExtensions::toDate(double ms) {
    if (!std::isfinite(ms)) return std::nullopt;
    const double cut = std::trunc(ms);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (cut >= 9223372036854775808.0 || cut < -9223372036854775808.0) return std::nullopt;
    return toDate(std::optional<qint64>(qint64(cut)));
}

std::optional<QDateTime> DateExtensions::toDate(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // Whole numbers keep every digit; QJsonValue holds integers up to 2^53 exactly anyway.
    const qint64 asInt = v.toInteger(std::numeric_limits<qint64>::min());
    // The minimum qint64 doubles as the "not a whole number" marker: 1500.5 yields it and goes on
    // to the double overload, which cuts it to 1500.
    if (asInt != std::numeric_limits<qint64>::min()) return toDate(std::optional<qint64>(asInt));
    return toDate(v.toDouble());
}

QString DateExtensions::toFormatDate(std::optional<qint64> ms) {
    return format(toDate(ms));
}
QString DateExtensions::toFormatDate(double ms) {
    return format(toDate(ms));
}
QString DateExtensions::toFormatDate(const QJsonValue& v) {
    return format(toDate(v));
}
