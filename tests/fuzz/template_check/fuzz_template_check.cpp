// Any rule-template answer through the shape check (and the depth-limited parser before it).

#include "app/app_utils/domain/template_check.h"
#include "common_utils/network/json_limits.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = TemplateCheck::problem(QString::fromUtf8(bytes));
    if (problem.isEmpty()) {
        // An accepted template is an object whose copy and text form stay within the limits.
        const Json config = JsonLimits::parse<Json>(bytes);
        if (!config.is_object() || !JsonLimits::withinDepth(config.dump())) {
            __builtin_trap();
        }
    }
    return 0;
}
