/*
 * Checks the binary value codec, the method-call envelopes built on it and the map type they
 * carry. The round-trip tests encode a value, decode the bytes and compare the two, while the
 * rejection tests feed damaged or hand-written bytes and expect an empty optional. Those
 * hand-written bytes spell out tags and sizes, so they hold only while the wire format stays the
 * same.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tressel;

namespace {

// Mixes text, int32, list and null keys, since a map on the wire need not be keyed by text. Each
// call builds an equal value, so a decoded copy can be compared with a fresh one.
EncodableValue nestedSample() {
    EncodableMap inner{
        {EncodableValue("k"), EncodableValue(int32_t{7})},
        {EncodableValue(int32_t{3}), EncodableValue(EncodableList{EncodableValue(), EncodableValue(true)})}};
    EncodableMap outer{{EncodableValue("inner"), EncodableValue(inner)},
                       {EncodableValue(EncodableList{EncodableValue(1.5)}), EncodableValue("list key")},
                       {EncodableValue(), EncodableValue(ByteList{1, 2, 3})}};
    return EncodableValue(outer);
}

}  // namespace

TEST(StandardCodec, RoundTripsEveryKind) {
    const std::string longText(70000, 'x');  // needs the 32-bit size form
    // The strings sit on the edges of the size forms: 253 still fits the single size byte, 254 is
    // the marker for a 16-bit size, and 70000 is above 65535, so it takes marker 255 and four
    // bytes.
    const std::vector<EncodableValue> cases = {
        EncodableValue(),
        EncodableValue(true),
        EncodableValue(false),
        EncodableValue(int32_t{0}),
        EncodableValue(std::numeric_limits<int32_t>::min()),
        EncodableValue(std::numeric_limits<int64_t>::max()),
        EncodableValue(-0.25),
        EncodableValue(std::numeric_limits<double>::infinity()),
        EncodableValue(""),
        EncodableValue("连接 ✓"),
        EncodableValue(std::string(253, 'a')),
        EncodableValue(std::string(254, 'b')),  // first length with the 16-bit form
        EncodableValue(longText),
        EncodableValue(ByteList{}),
        EncodableValue(ByteList{0, 255, 7}),
        EncodableValue(EncodableList{}),
        EncodableValue(EncodableMap{}),
        nestedSample(),
    };
    for (const auto& v : cases) {
        const auto bytes = StandardCodec::encode(v);
        const auto back = StandardCodec::decode(bytes);
        // Stops the test before an empty optional is dereferenced below; the cut to 80 characters
        // keeps the 70000-character case from flooding the output.
        ASSERT_TRUE(back.has_value()) << describe(v).substr(0, 80);
        EXPECT_EQ(*back, v) << describe(v).substr(0, 80);
    }
}

TEST(StandardCodec, DoubleIsAlignedWithinTheMessage) {
    // A double after a one-byte tag inside a list lands on an 8-byte boundary.
    const EncodableValue v(EncodableList{EncodableValue(true), EncodableValue(2.0)});
    const auto bytes = StandardCodec::encode(v);
    // list tag, count, true tag, double tag, 4 padding bytes, 8 bytes.
    ASSERT_EQ(bytes.size(), 16u);
    // Offsets 0 to 2 hold the list tag, the count and the true tag, so the double tag is at 3. The
    // payload would start at 4 and is padded on to 8.
    EXPECT_EQ(bytes[3], 6);
    EXPECT_EQ(StandardCodec::decode(bytes), v);
}

TEST(StandardCodec, EveryTruncationIsRejected) {
    const auto bytes = StandardCodec::encode(nestedSample());
    // Stops one byte short of the full message, which is valid. Prefix 0 shows that empty input is
    // a failure and not a null value.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(StandardCodec::decode(bytes.data(), n).has_value()) << "prefix of " << n;
}

TEST(StandardCodec, HostileInputIsRejectedWithoutHugeAllocations) {
    // Sizes are little-endian: ff ff ff 7f after 255 reads as 2147483647 with no text behind it,
    // and ff ff after 254 as 65535 entries with one byte left.
    const std::vector<ByteList> cases = {
        {99},                               // unknown tag
        {7, 255, 0xff, 0xff, 0xff, 0x7f},   // text claiming 2 GB
        {12, 255, 0xff, 0xff, 0xff, 0xff},  // list claiming 4 billion entries
        {13, 254, 0xff, 0xff, 0},           // map larger than the bytes left
        {0, 0},                             // trailing bytes after one value
        {3, 1, 2},                          // short int32
        {6, 0, 0, 0},                       // double without payload
    };
    for (const auto& c : cases) EXPECT_FALSE(StandardCodec::decode(c).has_value());

    ByteList deep(StandardCodec::kMaxDepth + 10, 12);  // lists nested beyond the limit
    for (size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
    EXPECT_FALSE(StandardCodec::decode(deep).has_value());
}

TEST(StandardCodec, RandomBytesNeverCrash) {
    // The fixed seed gives the same 20000 inputs on every run, so a crash can be repeated.
    std::mt19937 rng(42);
    for (int i = 0; i < 20000; ++i) {
        ByteList b(rng() % 40);
        for (auto& x : b) x = static_cast<uint8_t>(rng() % 16);  // mostly valid tags
        (void)StandardCodec::decode(b);
        (void)StandardMethodCodec::decodeEnvelope(b);
        (void)StandardMethodCodec::decodeMethodCall(b);
    }
}

TEST(StandardMethodCodec, Envelopes) {
    const auto call =
        StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({"startVpn", nestedSample()}));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "startVpn");
    EXPECT_EQ(call->arguments, nestedSample());

    auto ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(int32_t{0}));
    EXPECT_EQ(ok.kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok.value, EncodableValue(int32_t{0}));

    auto err = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope("1003", "Failed", EncodableValue(false)));
    EXPECT_EQ(err.kind, MethodReply::Kind::Error);
    EXPECT_EQ(err.code, "1003");
    EXPECT_EQ(err.message, "Failed");
    EXPECT_EQ(err.details, EncodableValue(false));

    // An empty reply means that nobody handled the call, which callers must be able to tell from a
    // damaged one.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}).kind, MethodReply::Kind::NotImplemented);
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({2, 0}).kind, MethodReply::Kind::Malformed);
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({1, 3, 0, 0, 0, 0}).kind, MethodReply::Kind::Malformed);
    // A method name must be text.
    EXPECT_FALSE(StandardMethodCodec::decodeMethodCall({3, 1, 0, 0, 0, 0}));
}

TEST(EncodableMap, KeepsInsertionOrderOnTheWire) {
    EncodableMap args{{"host", "1.2.3.4"}, {"port", int32_t{8388}}, {"method", "aes-256-gcm"}, {"global", false}};
    args.insert_or_assign("port", int32_t{443});  // replaced in place, not moved to the end
    const auto back = StandardCodec::decode(StandardCodec::encode(args));
    ASSERT_TRUE(back);
    const auto* map = back->getIf<EncodableMap>();
    ASSERT_TRUE(map);
    std::vector<std::string> keys;
    for (const auto& [k, v] : *map) keys.push_back(k.get<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "method", "global"}));
    EXPECT_EQ(map->at("port"), EncodableValue(int32_t{443}));
    try {
        (void)map->at("tunId");
        FAIL();
    } catch (const std::out_of_range& e) {
        // The exact text is compared, so rewording the exception breaks this test.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}
