/*
 * Turns EncodableValue trees into tagged bytes and back, and frames method calls and replies on
 * top of that. Writer appends to a caller's buffer and Reader walks one with a cursor; the two
 * must mirror each other tag for tag and pad for pad. Padding counts from the start of the whole
 * buffer, so values written one after another must be read by one Reader from that same start. The
 * ordering of EncodableValue defined here also decides which map keys count as the same.
 */
#include "engine/standard_codec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <sstream>

namespace tressel {

namespace {

// These numbers are the first byte of an encoded value, so both ends must agree on them. A byte
// not listed, such as 5 or 9, makes Reader::value fail.
enum Tag : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kList = 12,
    kMap = 13,
};

class Writer {
public:
    explicit Writer(ByteList& out) : m_out(out) {}

    void byte(uint8_t b) { m_out.push_back(b); }
    // Copies memory as it lies, so multi-byte numbers go out in the host's byte order and the
    // reading side must share it.
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void align(size_t a) {
        while (m_out.size() % a != 0) m_out.push_back(0);
    }
    // Writes a length in the shortest of three forms: 253 takes one byte, 254 takes the marker 254
    // plus two bytes, 65536 takes the marker 255 plus four. Lengths 254 and 255 can't use the
    // one-byte form because those bytes are the markers.
    void size(size_t n) {
        if (n < 254) {
            byte(static_cast<uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            const auto v = static_cast<uint16_t>(n);
            raw(&v, sizeof v);
        } else {
            byte(255);
            const auto v = static_cast<uint32_t>(n);
            raw(&v, sizeof v);
        }
    }

    void value(const EncodableValue& v) {
        std::visit([this](const auto& x) { write(x); }, v.variant());
    }

private:
    void write(std::monostate) { byte(kNull); }
    void write(bool b) { byte(b ? kTrue : kFalse); }
    void write(int32_t i) {
        byte(kInt32);
        raw(&i, sizeof i);
    }
    void write(int64_t i) {
        byte(kInt64);
        raw(&i, sizeof i);
    }
    void write(double d) {
        byte(kFloat64);
        // The padding follows the tag, so that the eight payload bytes start on a multiple of 8.
        // Reader::value skips it at the same point.
        align(8);
        raw(&d, sizeof d);
    }
    void write(const std::string& s) {
        byte(kString);
        size(s.size());
        raw(s.data(), s.size());
    }
    void write(const ByteList& b) {
        byte(kUint8List);
        size(b.size());
        raw(b.data(), b.size());
    }
    void write(const EncodableList& l) {
        byte(kList);
        size(l.size());
        for (const auto& e : l) value(e);
    }
    void write(const EncodableMap& m) {
        byte(kMap);
        size(m.size());
        for (const auto& [k, v] : m) {
            value(k);
            value(v);
        }
    }

    ByteList& m_out;
};

// Reads with a bounds check on every step; a failed read latches `ok` to false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_size; }
    size_t left() const { return m_size - m_pos; }

    bool byte(uint8_t& b) { return raw(&b, 1); }
    bool raw(void* out, size_t n) {
        // Comparing with left() avoids the sum m_pos + n, which could overflow. After one failure
        // later raw reads fail too, even if bytes remain.
        if (!m_ok || n > left()) return fail();
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    bool align(size_t a) {
        const size_t mod = m_pos % a;
        if (mod == 0) return true;
        const size_t skip = a - mod;
        if (skip > left()) return fail();
        m_pos += skip;
        return true;
    }
    // Inverse of Writer::size. A longer form than needed is accepted: 254 followed by a two-byte 5
    // gives 5.
    bool size(size_t& n) {
        uint8_t b = 0;
        if (!byte(b)) return false;
        if (b < 254) {
            n = b;
        } else if (b == 254) {
            uint16_t v = 0;
            if (!raw(&v, sizeof v)) return false;
            n = v;
        } else {
            uint32_t v = 0;
            if (!raw(&v, sizeof v)) return false;
            n = v;
        }
        return true;
    }

    // Decodes one value, calling itself for the elements of containers. `out` is assigned once the
    // whole value has been read, so a failure leaves it as it was.
    bool value(EncodableValue& out, int depth) {
        // The outermost value has depth 0 and elements one more than their container, so this
        // bounds the recursion and the stack that nested input can use.
        if (depth > StandardCodec::kMaxDepth) return fail();
        uint8_t tag = 0;
        if (!byte(tag)) return false;
        switch (tag) {
        case kNull:
            out = std::monostate{};
            return true;
        case kTrue:
            out = true;
            return true;
        case kFalse:
            out = false;
            return true;
        case kInt32: {
            int32_t v = 0;
            if (!raw(&v, sizeof v)) return false;
            out = v;
            return true;
        }
        case kInt64: {
            int64_t v = 0;
            if (!raw(&v, sizeof v)) return false;
            out = v;
            return true;
        }
        case kFloat64: {
            double d = 0;
            if (!align(8) || !raw(&d, sizeof d)) return false;
            out = d;
            return true;
        }
        case kString: {
            size_t n = 0;
            // The length is checked before the copy, so a false one neither allocates nor reads
            // past the end.
            if (!size(n) || n > left()) return fail();
            out = std::string(reinterpret_cast<const char*>(m_data + m_pos), n);
            m_pos += n;
            return true;
        }
        case kUint8List: {
            size_t n = 0;
            if (!size(n) || n > left()) return fail();
            out = ByteList(m_data + m_pos, m_data + m_pos + n);
            m_pos += n;
            return true;
        }
        case kList: {
            size_t n = 0;
            // Every element takes at least one byte, so a count beyond the bytes left is a lie.
            if (!size(n) || n > left()) return fail();
            // No reserve: memory grows with what was really decoded, not with the claimed count.
            EncodableList list;
            for (size_t i = 0; i < n; ++i) {
                EncodableValue e;
                if (!value(e, depth + 1)) return false;
                list.push_back(std::move(e));
            }
            out = std::move(list);
            return true;
        }
        case kMap: {
            size_t n = 0;
            // An entry needs at least two bytes, one for each tag: with 9 bytes left a count of 4
            // passes and 5 fails.
            if (!size(n) || n > left() / 2) return fail();
            EncodableMap map;
            for (size_t i = 0; i < n; ++i) {
                EncodableValue k;
                EncodableValue v;
                if (!value(k, depth + 1) || !value(v, depth + 1)) return false;
                // A repeated key is no error: the later value replaces the earlier one, so the map
                // can end up with fewer than n entries.
                map.insert_or_assign(std::move(k), std::move(v));
            }
            out = std::move(map);
            return true;
        }
        default:
            return fail();
        }
    }

private:
    bool fail() {
        m_ok = false;
        return false;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

}  // namespace

EncodableMap::EncodableMap(std::initializer_list<value_type> items) {
    for (const auto& [k, v] : items) insert_or_assign(k, v);
}

// Linear scan using the equality defined below, under which int32 1 and int64 1 are different
// keys.
EncodableMap::iterator EncodableMap::find(const EncodableValue& key) {
    return std::find_if(m_items.begin(), m_items.end(), [&key](const value_type& e) { return e.first == key; });
}

EncodableMap::const_iterator EncodableMap::find(const EncodableValue& key) const {
    return std::find_if(m_items.begin(), m_items.end(), [&key](const value_type& e) { return e.first == key; });
}

size_t EncodableMap::count(const EncodableValue& key) const {
    return find(key) == end() ? 0 : 1;
}

// Keeps keys unique, which find and count rely on. A new key goes to the end and an existing one
// keeps its place, so encoding follows the order of first insertion.
void EncodableMap::insert_or_assign(EncodableValue key, EncodableValue value) {
    if (auto it = find(key); it != end())
        it->second = std::move(value);
    else
        m_items.emplace_back(std::move(key), std::move(value));
}

// A missing key is appended with a default value, so a mere lookup can grow the map; find and at
// don't.
EncodableValue& EncodableMap::operator[](const EncodableValue& key) {
    if (auto it = find(key); it != end()) return it->second;
    m_items.emplace_back(key, EncodableValue());
    return m_items.back().second;
}

const EncodableValue& EncodableMap::at(const EncodableValue& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

void EncodableMap::erase(const EncodableValue& key) {
    if (auto it = find(key); it != end()) m_items.erase(it);
}

// Entry order counts: {a: 1, b: 2} and {b: 2, a: 1} are unequal.
bool operator==(const EncodableMap& a, const EncodableMap& b) {
    return a.m_items == b.m_items;
}

bool operator<(const EncodableMap& a, const EncodableMap& b) {
    using Entry = EncodableMap::value_type;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const Entry& l, const Entry& r) -> bool {
                                            if (l.first < r.first) return true;
                                            if (r.first < l.first) return false;
                                            return l.second < r.second;
                                        });
}

// Orders by the variant's index first and by content within one type, so values of different types
// are unequal whatever they hold.
bool operator<(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) return a.index() < b.index();
    return std::visit(
        [&b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            // Not null: equal indexes mean that b holds the same type as a.
            const T& y = *b.getIf<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::lexicographical_compare(
                    x.begin(), x.end(), y.begin(), y.end(),
                    [](const EncodableValue& l, const EncodableValue& r) { return l < r; });
            } else {
                return x < y;
            }
        },
        a.variant());
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return !(a < b) && !(b < a);
}

// Accepts both integer widths, since the encoding keeps them apart. Other types return false and
// leave `out` untouched.
bool EncodableValue::toInt64(int64_t& out) const {
    if (const auto* i = getIf<int32_t>()) {
        out = *i;
        return true;
    }
    if (const auto* l = getIf<int64_t>()) {
        out = *l;
        return true;
    }
    return false;
}

// The result points into `map`, so don't use it after the map changes. Null means the key is
// absent; a key stored with a null value gives a pointer to that value.
const EncodableValue* findKey(const EncodableMap& map, const std::string& key) {
    const auto it = map.find(EncodableValue(key));
    return it == map.end() ? nullptr : &it->second;
}

// Meant for reading, not parsing: strings aren't escaped and byte lists show just their length. A
// list of int32 1, int64 2 and three bytes gives [1, 2L, bytes[3]].
std::string describe(const EncodableValue& value) {
    std::ostringstream os;
    struct V {
        std::ostringstream& os;
        void operator()(std::monostate) const { os << "null"; }
        void operator()(bool b) const { os << (b ? "true" : "false"); }
        void operator()(int32_t i) const { os << i; }
        void operator()(int64_t i) const { os << i << 'L'; }
        void operator()(double d) const { os << d; }
        void operator()(const std::string& s) const { os << '"' << s << '"'; }
        void operator()(const ByteList& b) const { os << "bytes[" << b.size() << ']'; }
        void operator()(const EncodableList& l) const {
            os << '[';
            for (size_t i = 0; i < l.size(); ++i) os << (i ? ", " : "") << describe(l[i]);
            os << ']';
        }
        void operator()(const EncodableMap& m) const {
            os << '{';
            bool first = true;
            for (const auto& [k, v] : m) {
                os << (first ? "" : ", ") << describe(k) << ": " << describe(v);
                first = false;
            }
            os << '}';
        }
    };
    std::visit(V{os}, value.variant());
    return os.str();
}

ByteList StandardCodec::encode(const EncodableValue& value) {
    ByteList out;
    Writer(out).value(value);
    return out;
}

std::optional<EncodableValue> StandardCodec::decode(const uint8_t* data, size_t size) {
    Reader r(data, size);
    EncodableValue v;
    // Bytes left over after the value make the decode fail.
    if (!r.value(v, 0) || !r.atEnd()) return std::nullopt;
    return v;
}

// Name and arguments share one Writer, so padding counts the name too. For method "ab" with a
// double, the name takes 4 bytes, the double's tag 1 and the padding 3, and the number starts at
// 8.
ByteList StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    ByteList out;
    Writer w(out);
    w.value(EncodableValue(call.method));
    w.value(call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const ByteList& bytes) {
    Reader r(bytes.data(), bytes.size());
    EncodableValue name;
    EncodableValue args;
    if (!r.value(name, 0) || !r.value(args, 0) || !r.atEnd()) return std::nullopt;
    const auto* method = name.getIf<std::string>();
    if (!method) return std::nullopt;
    return MethodCall{*method, std::move(args)};
}

// The flag byte counts towards padding: for a double, flag and tag take 2 bytes, padding 6, and
// the number starts at 8.
ByteList StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    ByteList out;
    Writer w(out);
    w.byte(0);
    w.value(value);
    return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                                  const EncodableValue& details) {
    ByteList out;
    Writer w(out);
    w.byte(1);
    w.value(EncodableValue(code));
    w.value(EncodableValue(message));
    w.value(details);
    return out;
}

MethodReply StandardMethodCodec::decodeEnvelope(const ByteList& bytes) {
    MethodReply reply;
    // Both envelope encoders write at least the flag byte, so an empty buffer is free to mean
    // NotImplemented.
    if (bytes.empty()) {
        reply.kind = MethodReply::Kind::NotImplemented;
        return reply;
    }
    Reader r(bytes.data(), bytes.size());
    uint8_t flag = 0;
    r.byte(flag);
    // Assumed until a whole envelope has been read, so a flag other than 0 or 1, a broken value or
    // trailing bytes all report Malformed.
    reply.kind = MethodReply::Kind::Malformed;
    if (flag == 0) {
        EncodableValue v;
        if (r.value(v, 0) && r.atEnd()) {
            reply.kind = MethodReply::Kind::Success;
            reply.value = std::move(v);
        }
        return reply;
    }
    if (flag == 1) {
        EncodableValue code;
        EncodableValue message;
        EncodableValue details;
        if (r.value(code, 0) && r.value(message, 0) && r.value(details, 0) && r.atEnd()) {
            const auto* c = code.getIf<std::string>();
            const auto* m = message.getIf<std::string>();
            // A null message becomes an empty string, but a code that isn't a string leaves the
            // reply Malformed.
            if (c && (m || message.isNull())) {
                reply.kind = MethodReply::Kind::Error;
                reply.code = *c;
                reply.message = m ? *m : std::string();
                reply.details = std::move(details);
            }
        }
    }
    return reply;
}

}  // namespace tressel
