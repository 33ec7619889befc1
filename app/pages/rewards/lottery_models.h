#pragma once
// The lottery's current draw and the user's bets. Every field is optional; a field of another
// JSON type counts as absent.

#include "app/model/json_number.h"
#include "common_utils/network/json.h"

#include <QString>

#include <optional>

struct LotteryInfo {
    std::optional<JsonNumber> award;  // pool, seconds of membership
    std::optional<JsonNumber> drawingTime;
    std::optional<JsonNumber> id;  // sent when betting
    std::optional<JsonNumber> logTime;
    std::optional<QString> remark;
    std::optional<JsonNumber> status;
    std::optional<JsonNumber> userid;

    static LotteryInfo fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const LotteryInfo&) const = default;
};

struct MyLottery {
    std::optional<JsonNumber> drawingTime;
    std::optional<JsonNumber> amount;
    std::optional<JsonNumber> winner;  // 0 or absent: no winner yet
    std::optional<JsonNumber> award;
    std::optional<JsonNumber> id;
    std::optional<JsonNumber> userid;
    std::optional<JsonNumber> lotteryId;
    std::optional<JsonNumber> logTime;
    std::optional<bool> status;

    static MyLottery fromJson(const Json& json);
    Json toJson() const;
    bool hasWinner() const { return winner && winner->toInt() != 0; }
    bool operator==(const MyLottery&) const = default;
};
