/*
 * Decodes JSON bodies together with an HTTP status and checks what the result then reports,
 * without any network. ResSuccess::decode gives nothing for a body that breaks the type rules;
 * otherwise its value is wrapped in a ResResult and read through the getters. A failure is read
 * through the same getters.
 */
#include "common_utils/network/res_result.h"

#include <gtest/gtest.h>

TEST(ResResult, EnvelopeRules) {
    struct Case {
        const char* body;  // JSON text
        int status;
        // When this is false, the fields after it are not compared.
        bool decodes;
        int code;
        const char* msg;
        int errorCode;
        bool success;
    };
    // Without a code field the HTTP status stands in: 204 gives code 204, which is no success,
    // since only 200 is. A null msg or errorCode reads as empty or 0, but a null code is refused.
    // 99999999999 does not fit a 32-bit int and is refused as well.
    const Case cases[] = {
        {R"({"code":500,"msg":"Busy","errorCode":7})", 200, true, 500, "[7] Busy", 7, false},
        {R"({"code":200,"msg":"Busy","errorCode":7})", 200, true, 200, "Busy", 7, true},
        {R"({"code":400,"msg":"","errorCode":7})", 200, true, 400, "", 7, false},
        {R"({"code":400,"msg":"Bad","errorCode":0})", 200, true, 400, "Bad", 0, false},
        {R"({"code":401,"msg":null,"errorCode":null})", 200, true, 401, "", 0, false},
        {R"({"msg":"no code"})", 200, true, 200, "no code", 0, true},
        {R"({"msg":"no code"})", 204, true, 204, "no code", 0, false},
        {R"("bare text")", 200, true, 200, "", 0, true},
        {R"([1,2,3])", 201, true, 201, "", 0, false},
        {R"(null)", 200, false, 0, "", 0, false},  // an empty reply (or a bare null) answers nothing
        {R"({"code":"200"})", 200, false, 0, "", 0, false},
        {R"({"code":200.5})", 200, false, 0, "", 0, false},
        {R"({"code":null})", 200, false, 0, "", 0, false},
        {R"({"code":200,"msg":5})", 200, false, 0, "", 0, false},
        {R"({"code":200,"errorCode":"7"})", 200, false, 0, "", 0, false},
        {R"({"code":99999999999})", 200, false, 0, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto decoded = ResSuccess::decode(Json::parse(c.body), c.status);
        // Asserted, because the value is dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (!decoded) {
            continue;
        }
        const ResResult r(*decoded);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.msg(), QString::fromUtf8(c.msg));
        EXPECT_EQ(r.errorCode(), c.errorCode);
        EXPECT_EQ(r.isSuccess(), c.success);
    }
}

TEST(ResResult, FailureReadsAsEmpty) {
    const ResResult r(ResFailure{});
    EXPECT_FALSE(r.isSuccess());
    EXPECT_TRUE(r.isFailure());
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.msg(), QString());
    EXPECT_TRUE(r.data().is_null());
    EXPECT_TRUE(r.payload().is_null());
}

TEST(ResResult, PayloadIsTheBodysData) {
    const auto ok = ResSuccess::decode(Json::parse(R"({"code":200,"data":{"a":1}})"), 200);
    EXPECT_EQ(ResResult(*ok).payload(), Json::parse(R"({"a":1})"));
    const auto text = ResSuccess::decode(Json("plain"), 200);
    // Bare text decodes as a success but has no data field, so its payload is null.
    EXPECT_TRUE(ResResult(*text).payload().is_null());
}
