#pragma once
// Dates shown to the user: milliseconds since the epoch as local "yyyy-MM-dd HH:mm:ss".
// A missing or unusable value gives no date, shown as an empty text.

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

class DateExtensions final {
public:
    DateExtensions() = delete;

    static constexpr const char* kPattern = "yyyy-MM-dd HH:mm:ss";

    static std::optional<QDateTime> toDate(std::optional<qint64> msSinceEpoch);
    // Fractions are cut off; NaN and values beyond the integer range give no date.
    static std::optional<QDateTime> toDate(double msSinceEpoch);
    // Numbers only; a missing value, null or any other kind gives no date.
    static std::optional<QDateTime> toDate(const QJsonValue& msSinceEpoch);

    static QString toFormatDate(std::optional<qint64> msSinceEpoch);
    static QString toFormatDate(qint64 msSinceEpoch) { return toFormatDate(std::optional<qint64>(msSinceEpoch)); }
    static QString toFormatDate(int msSinceEpoch) { return toFormatDate(std::optional<qint64>(msSinceEpoch)); }
    static QString toFormatDate(double msSinceEpoch);
    static QString toFormatDate(const QJsonValue& msSinceEpoch);
};
