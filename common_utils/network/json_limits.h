#pragma once
// Limits for JSON that comes from outside. nlohmann parses iteratively, but copying, dumping
// and walking a value recurse, so a deeply nested reply would overflow the stack later on.
// Header-only: the host checks the configuration it is handed with the same rule.

#include <cstddef>

namespace JsonLimits {

// Deeper than any reply, template or DNS answer we know by far.
inline constexpr int kMaxDepth = 64;
// Largest reply body read from the network: the biggest real answers (node list, rule
// templates) are tens of kilobytes.
inline constexpr long long kMaxReplyBytes = 4LL * 1024 * 1024;

// False when arrays and objects nest deeper than maxDepth. Brackets inside strings do not count;
// the text need not be valid JSON (the parser judges that).
inline bool withinDepth(const char* begin, const char* end, int maxDepth = kMaxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return false;
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

template <typename Bytes>
bool withinDepth(const Bytes& text, int maxDepth = kMaxDepth) {
    return withinDepth(text.data(), text.data() + text.size(), maxDepth);
}

// Parses text that came from outside: a discarded value (JsonType's is_discarded()) when it is
// malformed or nested too deeply.
template <typename JsonType, typename Bytes>
JsonType parse(const Bytes& text, int maxDepth = kMaxDepth) {
    if (!withinDepth(text, maxDepth)) {
        return JsonType(JsonType::value_t::discarded);
    }
    return JsonType::parse(text.data(), text.data() + text.size(), nullptr, false);
}

}  // namespace JsonLimits
