/*
 * Checks the rules applied at start-up by feeding fixed inputs to free functions and comparing
 * exact results. Splash size and DPI scaling run as parameterised tests, so a new case is one more
 * row in a table. The conflict report is the part that touches the disk, and it writes into a
 * temporary folder.
 */
#include "host/startup/startup_platform.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace s = velunar::startup;
namespace t = velunar::test;

namespace {

struct SplashCase {
    int imageWidth, imageHeight, screenHeight;
    int width, height;
};

// The limit is seven tenths of the screen height: 1080 gives 756, so a 1000x2000 image shrinks to
// 1000 * 756 / 2000 = 378 wide. An image already below the limit is not enlarged, and a zero width
// gives 0x0 although the height alone would fit.
class SplashSizeTest : public ::testing::TestWithParam<SplashCase> {};

TEST_P(SplashSizeTest, AtMostSevenTenthsOfTheScreenKeepingTheAspect) {
    const auto& c = GetParam();
    const auto size = s::splashSize(c.imageWidth, c.imageHeight, c.screenHeight);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Images, SplashSizeTest,
                         ::testing::Values(SplashCase{1000, 2000, 1080, 378, 756},  // tall image, 1080p
                                           SplashCase{400, 300, 1080, 400, 300},    // small: its own size
                                           SplashCase{1920, 1080, 1080, 1344, 756},
                                           SplashCase{1000, 3000, 900, 210, 630}, SplashCase{0, 100, 1080, 0, 0}));

struct DpiCase {
    unsigned dpi;
    s::Rect scaled;
};

// 96 DPI is a scale of one. At 120 the factor is 1.25, so an origin of 10 becomes 12.5 and is cut
// to 12, while 1280x720 becomes exactly 1600x900. Rounding to nearest would fail here and at 168,
// where 17.5 must give 17.
class DpiScaleTest : public ::testing::TestWithParam<DpiCase> {};

TEST_P(DpiScaleTest, OriginAndSizeScaleWithFractionsCut) {
    const auto r = s::scaleForDpi({10, 10, 1280, 720}, GetParam().dpi);
    EXPECT_EQ(r.x, GetParam().scaled.x);
    EXPECT_EQ(r.y, GetParam().scaled.y);
    EXPECT_EQ(r.width, GetParam().scaled.width);
    EXPECT_EQ(r.height, GetParam().scaled.height);
}

INSTANTIATE_TEST_SUITE_P(Monitors, DpiScaleTest,
                         ::testing::Values(DpiCase{96, {10, 10, 1280, 720}}, DpiCase{120, {12, 12, 1600, 900}},
                                           DpiCase{144, {15, 15, 1920, 1080}}, DpiCase{168, {17, 17, 2240, 1260}}));

TEST(DarkTitleBar, OnlyAnExplicitZeroMeansDark) {
    EXPECT_EQ(s::darkTitleBar(0u), true);
    EXPECT_EQ(s::darkTitleBar(1u), false);
    EXPECT_EQ(s::darkTitleBar(7u), false);
    // A missing setting stays missing instead of turning into light or dark, so the caller can
    // tell the cases apart.
    EXPECT_EQ(s::darkTitleBar(std::nullopt), std::nullopt);
}

TEST(ConflictReport, BothLinesAreAppendedWithCrLf) {
    t::TempDir dir;
    std::tm tm{};
    // tm counts years from 1900 and months from zero, so month 2 must print as 03.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    const std::string ts = s::conflictTimestamp(tm);
    EXPECT_EQ(ts, "2024-03-05 07:08:09");
    // The earlier line must survive, which shows that the report appends to the log and does not
    // replace it.
    t::writeText(dir.sub("vpn_log.txt"), "[INFO 20240305_070000] earlier\r\n");

    s::writeConflictReports(dir.str(), "mutex", ts);
    s::writeConflictReports(dir.str(), "window", ts);

    EXPECT_EQ(
        t::readText(dir.sub("vpn_log.txt")),
        "[INFO 20240305_070000] earlier\r\n"
        "2024-03-05 07:08:09 [WARN] single-instance conflict, gate=mutex, another instance running, exiting\r\n"
        "2024-03-05 07:08:09 [WARN] single-instance conflict, gate=window, another instance running, exiting\r\n");
    // This file did not exist before, so the first report creates it and the second adds its own
    // JSON object on a new line.
    EXPECT_EQ(t::readText(dir.sub("sentry_pending.log")),
              "{\"code\":\"E_SINGLE_INSTANCE\",\"message\":\"single-instance "
              "conflict\",\"gate\":\"mutex\",\"ts\":\"2024-03-05 "
              "07:08:09\"}\r\n"
              "{\"code\":\"E_SINGLE_INSTANCE\",\"message\":\"single-instance "
              "conflict\",\"gate\":\"window\",\"ts\":\"2024-03-05 "
              "07:08:09\"}\r\n");
}

TEST(DeepLink, TheFirstVelunarLinkAmongTheArguments) {
    EXPECT_EQ(s::deepLinkIn({"--flag", "velunar://login?token=x", "velunar://other"}), "velunar://login?token=x");
    EXPECT_EQ(s::deepLinkIn({"VELUNAR://Open"}), "VELUNAR://Open");
    // The scheme matches in any case and the link comes back as typed, but it needs the two
    // slashes, and the name inside another address does not count.
    EXPECT_EQ(s::deepLinkIn({"velunar:", "https://velunar.example"}), std::nullopt);
}

}  // namespace
