#pragma once
// The result of every backend call: a completed exchange (ResSuccess) or a failure of the
// transport, the client or an interceptor (ResFailure). Backend calls never throw.

#include "common_utils/network/json.h"

#include <QString>

#include <optional>
#include <variant>

struct ResSuccess {
    Json data;          // the whole decoded reply body
    int code = 0;       // body "code", else the HTTP status
    QString msg;        // body "msg" ("" when absent or null), prefixed "[errorCode] " on errors
    int errorCode = 0;  // body "errorCode" (0 when absent or null)

    // Applies the envelope rules; nullopt when "code"/"errorCode" are not integers or "msg"
    // is not text, which callers treat as a failure.
    static std::optional<ResSuccess> decode(const Json& body, int httpStatus);
};

struct ResFailure {};

class ResResult final {
public:
    ResResult() : m_value(ResFailure{}) {}
    ResResult(ResSuccess success) : m_value(std::move(success)) {}  // NOLINT: implicit by design
    ResResult(ResFailure failure) : m_value(failure) {}             // NOLINT

    // A ResSuccess whose code is 200.
    bool isSuccess() const;
    bool isFailure() const { return std::holds_alternative<ResFailure>(m_value); }
    const ResSuccess* success() const { return std::get_if<ResSuccess>(&m_value); }

    // Failure reads as code 0, msg "", errorCode 0 and a null body.
    int code() const;
    QString msg() const;
    int errorCode() const;
    const Json& data() const;
    // The payload most calls read: the body's "data" value, or null.
    Json payload() const;

private:
    std::variant<ResSuccess, ResFailure> m_value;
};
