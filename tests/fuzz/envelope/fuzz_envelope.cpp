// Any reply body, content type and status through the decoder and the envelope rules.

#include "common_utils/network/format_exception.h"
#include "common_utils/network/body_decoder.h"
#include "common_utils/network/res_result.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const bool json = data[0] & 1;
    // Joins two bytes into a number from 0 to 65535 and folds it into 100 to 599: bytes 1 and 0
    // give 256, so the status is 356.
    const int status = 100 + ((data[1] << 8 | data[2]) % 500);
    const QByteArray body(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));
    // FormatException is the one accepted failure for a malformed body; another exception type
    // would escape and end the run as a finding.
    try {
        const Json decoded =
            decodeReplyBody(body, json ? QStringLiteral("application/json") : QStringLiteral("text/plain"));
        if (auto success = ResSuccess::decode(decoded, status)) {
            const ResResult r(*success);
            (void)r.isSuccess();
            (void)r.msg();
            (void)r.payload();
        }
    } catch (const FormatException&) {}
    return 0;
}
