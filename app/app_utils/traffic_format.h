#pragma once
// Traffic counters of the user record ("d", "u") as the account page and the support chat
// show them: the value times 5, in B, KB, MB, GB or TB with two decimals; nothing → "0 B".

#include "common_utils/network/json.h"

#include <QString>

#include <optional>

class JsonNumber;

class TrafficFormat final {
public:
    TrafficFormat() = delete;

    // The raw counter, before the factor of 5.
    static QString format(double value);
    // A JSON number or a numeric text; anything else counts as 0.
    static QString fromJson(const Json& value);
    static QString fromNumber(const std::optional<JsonNumber>& value);
};
