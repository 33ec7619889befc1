/*
 * Checks the lines and files written when a second instance is refused, and the size worked out
 * for the splash image. The line builders are compared with exact text for a given timestamp, then
 * writeInstanceConflict() is run against a temporary folder and both files are read back byte by
 * byte. The splash cases are plain arithmetic and share nothing with the conflict tests.
 */
#include "host/startup/conflict_report.h"
#include "host/startup/splash_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <chrono>
#include <sstream>

using namespace velunar;

TEST(ConflictReport, LinesHaveTheFixedShape) {
    EXPECT_EQ(conflictLogLine("window", "2026-12-14 06:01:02"),
              "2026-12-14 06:01:02 [WARN] single-instance conflict, gate=window, another instance running, exiting");
    EXPECT_EQ(
        conflictPendingLine("mutex", "2026-12-14 06:01:02"),
        R"({"code":"E_SINGLE_INSTANCE","message":"single-instance conflict","gate":"mutex","ts":"2026-12-14 06:01:02"})");
    EXPECT_TRUE(
        std::regex_match(conflictTimestamp(std::time(nullptr)), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(ConflictReport, AppendsWithCrLfToBothFiles) {
    // The clock value makes the folder name new for each run. Files left by an earlier run would
    // be appended to and upset the counts of 2 below.
    const auto dir =
        std::filesystem::temp_directory_path()
        / ("velunar_conflict_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    writeInstanceConflict(dir.string(), "window", std::time(nullptr));
    writeInstanceConflict(dir.string(), "mutex", std::time(nullptr));
    // Looks for the gate of the first call, which would be gone if the second call had overwritten
    // the file.
    const std::pair<const char*, const char*> files[] = {{"vpn_log.txt", "gate=window"},
                                                         {"sentry_pending.log", "\"gate\":\"window\""}};
    for (const auto& [name, firstGate] : files) {
        // Binary mode keeps the carriage returns; text mode on Windows would drop them and the
        // count would fail.
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << name;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 2) << name;
        EXPECT_NE(text.find(firstGate), std::string::npos) << name;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    std::filesystem::remove_all(dir);
    // No folder, no files, no crash.
    writeInstanceConflict("", "window", std::time(nullptr));
}

TEST(SplashSize, HeightCappedAtSeventyPercentWidthByAspect) {
    struct Case {
        int w, h, screenH, expectW, expectH;
    };
    // The cap is 70 percent of the screen height: 1080 gives 756, and a 1000 by 2000 image then
    // gets the width 1000 * 756 / 2000 = 378. On 2160 the cap is 1512, so 900 stays as it is.
    const Case cases[] = {
        {1000, 2000, 1080, 378, 756},  // tall image on a 1080-pixel screen
        {600, 900, 2160, 600, 900},    // smaller than the cap: natural size
        {1920, 1080, 1080, 1344, 756},
        {0, 100, 1080, 0, 0},  // broken image size
    };
    for (const auto& c : cases) {
        const auto s = splashSize(c.w, c.h, c.screenH);
        EXPECT_EQ(s.width, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.expectH) << c.w << "x" << c.h;
    }
}
