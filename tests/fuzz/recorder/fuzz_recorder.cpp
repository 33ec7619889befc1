// Any body and header value through the request recorder's masking: no crash on any nesting,
// no secret it was told about and no control character in what it prints.

#include "common_utils/network/json_limits.h"
#include "common_utils/network/log_interceptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QString canary = QStringLiteral("CANARY-secret-7f3a");
    LogRedaction::rememberSecret(canary);
    // Replies reach the recorder only through the depth-limited decoder.
    const Json body = JsonLimits::parse<Json>(bytes);
    if (!body.is_discarded()) {
        (void)LogRedaction::redact(body, true).dump();
        (void)LogRedaction::redact(body, false).dump();
    }
    const QString text = QString::fromUtf8(bytes);
    const QString line = LogRedaction::safeLine(LogRedaction::headersText(
        {{QStringLiteral("X-Value"), text + canary}, {QStringLiteral("Authorization"), text}}));
    for (const QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            __builtin_trap();
        }
    }
    if (line.contains(canary)) {
        __builtin_trap();
    }
    return 0;
}
