/*
 * Checks that milliseconds since 1970 become a local date and time text, and that a value which is
 * no usable number gives an empty one. The expected texts depend on the process-wide time zone, so
 * each test sets it first.
 */
#include "common_utils/utils/date_extensions.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {
void useZone(const char* tz) {
    qputenv("TZ", tz);
    // Makes the C library read TZ again, since changing the variable alone need not affect a zone
    // already loaded.
    tzset();
}
}  // namespace

TEST(DateExtensions, MillisecondsBecomeLocalTimeText) {
    useZone("UTC");
    struct Case {
        QJsonValue value;
        QString expected;
    };
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {1700000000123LL, "2023-11-14 22:13:20"},
        {1700000000999.9, "2023-11-14 22:13:20"},  // cut, not rounded
        {-1, "1969-12-31 23:59:59"},
        {QJsonValue(), ""},
        {QJsonValue(QJsonValue::Undefined), ""},
        {"1700000000123", ""},
        {true, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {1e300, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateExtensions::toFormatDate(c.value), c.expected) << c.value.toVariant().toString().toStdString();
    }
    EXPECT_EQ(DateExtensions::toFormatDate(1700000000123LL), "2023-11-14 22:13:20");
    EXPECT_EQ(DateExtensions::toFormatDate(1000), "1970-01-01 00:00:01");
    EXPECT_EQ(DateExtensions::toFormatDate(59999.99), "1970-01-01 00:00:59");
    EXPECT_EQ(DateExtensions::toFormatDate(std::nullopt), "");
    EXPECT_EQ(DateExtensions::toFormatDate(QJsonObject().value("logTime")), "");
}

TEST(DateExtensions, UsesTheLocalZone) {
    useZone("Asia/Shanghai");
    EXPECT_EQ(DateExtensions::toFormatDate(0), "1970-01-01 08:00:00");
    // The zone outlives the test, so UTC is put back for whatever runs next.
    useZone("UTC");
}
