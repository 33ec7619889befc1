#pragma once
// A JSON number of either kind, kept as it came (12 stays 12, 12.0 stays 12.0).

#include "common_utils/network/json.h"

#include <QString>

#include <optional>
#include <variant>

class JsonNumber final {
public:
    JsonNumber(qint64 v) : m_value(v) {}  // NOLINT: numbers convert implicitly
    JsonNumber(double v) : m_value(v) {}  // NOLINT

    // nullopt unless the value is a JSON number.
    static std::optional<JsonNumber> from(const Json& value);

    bool isInteger() const { return std::holds_alternative<qint64>(m_value); }
    // Fractions are dropped toward zero; out-of-range doubles saturate.
    qint64 toInt() const;
    double toDouble() const;
    // Decimal text as the JSON number reads: "12" or "12.5"/"12.0".
    QString toString() const;
    Json toJson() const;

    bool operator==(const JsonNumber&) const = default;

private:
    std::variant<qint64, double> m_value;
};
