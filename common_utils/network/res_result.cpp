/*
 * Checks a decoded reply body against the envelope rules and gives ResResult its read access.
 * decode() either fills a whole ResSuccess or returns nullopt; the accessors then go through
 * success() and fall back to neutral values when it is null.
 */
#include "common_utils/network/res_result.h"

#include <limits>

namespace {

// The unsigned test must come first, because is_number_integer() is also true for unsigned values:
// 18446744073709551615 read as int64_t would become -1 and pass the range check. Strings and
// floating-point numbers such as 200.0 give nullopt.
std::optional<int> asInt(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(i);
    }
    return std::nullopt;
}

// One lasting null value, so data() can return a reference on failure too.
const Json& nullJson() {
    static const Json n;
    return n;
}

}  // namespace

std::optional<ResSuccess> ResSuccess::decode(const Json& body, int httpStatus) {
    // An empty reply carries no answer at all; it never counts as a success.
    if (body.is_null()) {
        return std::nullopt;
    }
    ResSuccess out;
    out.data = body;
    out.code = httpStatus;
    if (body.is_object()) {
        if (auto it = body.find("code"); it != body.end()) {
            // A null "code" fails the decode, whereas null "msg" and "errorCode" count as absent.
            auto code = asInt(*it);
            if (!code) {
                return std::nullopt;
            }
            out.code = *code;
        }
        if (auto it = body.find("msg"); it != body.end() && !it->is_null()) {
            if (!it->is_string()) {
                return std::nullopt;
            }
            out.msg = QString::fromStdString(it->get<std::string>());
        }
        if (auto it = body.find("errorCode"); it != body.end() && !it->is_null()) {
            auto errorCode = asInt(*it);
            if (!errorCode) {
                return std::nullopt;
            }
            out.errorCode = *errorCode;
        }
    }
    // Needs all three fields read first. With code 400, errorCode 1001 and msg "Denied" the text
    // becomes "[1001] Denied".
    if (out.errorCode > 0 && out.code != 200 && !out.msg.isEmpty()) {
        out.msg = QLatin1Char('[') + QString::number(out.errorCode) + QLatin1String("] ") + out.msg;
    }
    return out;
}

// A completed exchange with another code is neither isSuccess() nor isFailure().
bool ResResult::isSuccess() const {
    const auto* s = success();
    return s && s->code == 200;
}

int ResResult::code() const {
    const auto* s = success();
    return s ? s->code : 0;
}

QString ResResult::msg() const {
    const auto* s = success();
    return s ? s->msg : QString();
}

int ResResult::errorCode() const {
    const auto* s = success();
    return s ? s->errorCode : 0;
}

// The reference points into this result, so it must not outlive it; payload() returns a copy.
const Json& ResResult::data() const {
    const auto* s = success();
    return s ? s->data : nullJson();
}

Json ResResult::payload() const {
    const Json& body = data();
    if (body.is_object()) {
        if (auto it = body.find("data"); it != body.end()) {
            return *it;
        }
    }
    return Json();
}
