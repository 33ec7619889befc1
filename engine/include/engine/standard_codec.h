#pragma once
// The standard binary message codec and the method codec built on it.
// Decoding never throws, never crashes on truncated or hostile bytes and never sizes an
// allocation from an unchecked length: every length is checked against the bytes left.

#include "engine/encodable_value.h"

#include <optional>
#include <string>

namespace tressel {

class StandardCodec final {
public:
    static ByteList encode(const EncodableValue& value);
    // The whole buffer must hold exactly one value.
    static std::optional<EncodableValue> decode(const uint8_t* data, size_t size);
    static std::optional<EncodableValue> decode(const ByteList& bytes) { return decode(bytes.data(), bytes.size()); }

    // Nesting deeper than this is rejected rather than recursed into.
    static constexpr int kMaxDepth = 64;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What came back from a method call.
struct MethodReply {
    enum class Kind {
        Success,
        Error,
        NotImplemented,  // the peer has no such method (empty reply)
        NoReply,         // the caller stopped waiting
        Malformed,       // the reply bytes did not decode
    };
    Kind kind = Kind::NoReply;
    EncodableValue value;    // Success
    std::string code;        // Error
    std::string message;     // Error
    EncodableValue details;  // Error

    bool isSuccess() const { return kind == Kind::Success; }
};

class StandardMethodCodec final {
public:
    static ByteList encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const ByteList& bytes);

    static ByteList encodeSuccessEnvelope(const EncodableValue& value);
    // A null message is encoded as a null value, as peers expect.
    static ByteList encodeErrorEnvelope(const std::string& code, const std::string& message,
                                        const EncodableValue& details);
    // Empty bytes mean "not implemented"; undecodable bytes give Kind::Malformed.
    static MethodReply decodeEnvelope(const ByteList& bytes);
};

}  // namespace tressel
