// Any DNS-over-HTTPS reply body through the reply parser.

#include "app/app_utils/domain/doh_reply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DohReply reply = DohReply::parse(body, QStringLiteral("a.test"));
    if (const auto* a = std::get_if<DohReply::Addresses>(&reply.outcome)) {
        for (const QString& ip : a->ips) {
            if (!isValidIPv4Text(ip)) {
                __builtin_trap();  // only valid addresses may come out
            }
        }
    }
    return 0;
}
