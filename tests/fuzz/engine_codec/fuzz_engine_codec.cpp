#include "engine/standard_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tressel;
    const ByteList bytes(data, data + size);
    if (auto v = StandardCodec::decode(bytes)) {
        // Whatever decodes must encode back to something that decodes to the same value.
        const auto again = StandardCodec::decode(StandardCodec::encode(*v));
        if (!again || !(*again == *v)) __builtin_trap();
    }
    (void)StandardMethodCodec::decodeEnvelope(bytes);
    (void)StandardMethodCodec::decodeMethodCall(bytes);
    return 0;
}
