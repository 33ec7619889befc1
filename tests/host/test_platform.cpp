#include "host/platform/environment.h"
#include "host/platform/process.h"

#include <gtest/gtest.h>

namespace platform = velunar::platform;

namespace {

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

// What the Windows C runtime splits back into exactly the original argument.
TEST_P(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) { EXPECT_EQ(platform::quoteArgument(GetParam().argument), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Arguments, QuoteArgumentTest,
    ::testing::Values(QuoteCase{"C:\\config.json", "C:\\config.json"}, QuoteCase{"--config", "--config"},
                      QuoteCase{"30", "30"}, QuoteCase{"", "\"\""},
                      QuoteCase{"C:\\Users\\Jo Li\\config.json", "\"C:\\Users\\Jo Li\\config.json\""},
                      QuoteCase{"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
                      QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuoteCase{"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
                      QuoteCase{"tab\there", "\"tab\there\""}));

TEST(CommandLine, ProgramIsQuotedAndPlainArgumentsStayAsTheyAre) {
    EXPECT_EQ(platform::buildCommandLine("C:\\Velunar\\core\\velunar-core.exe",
                                         {"--config", "C:\\config.json", "--timeout_seconds", "30"}),
              "\"C:\\Velunar\\core\\velunar-core.exe\" --config C:\\config.json --timeout_seconds 30");
    EXPECT_EQ(platform::buildCommandLine("C:\\Program Files\\V\\core\\velunar-core.exe", {"--config", "D:\\my files\\config.json"}),
              "\"C:\\Program Files\\V\\core\\velunar-core.exe\" --config \"D:\\my files\\config.json\"");
}

TEST(Paths, FolderOfCutsBeforeTheLastSeparatorOfEitherKind) {
    EXPECT_EQ(platform::folderOf("C:\\Velunar\\velunar.exe"), "C:\\Velunar");
    EXPECT_EQ(platform::folderOf("/opt/velunar/velunar"), "/opt/velunar");
    EXPECT_EQ(platform::folderOf("C:/mixed\\dir/velunar.exe"), "C:/mixed\\dir");
    EXPECT_EQ(platform::folderOf("velunar.exe"), "");
    EXPECT_EQ(platform::joinPath("a", "b"), std::string("a") + platform::pathSeparator() + "b");
    EXPECT_EQ(platform::joinPath("a/", "b"), "a/b");
    EXPECT_EQ(platform::joinPath("C:\\", "config.json"), "C:\\config.json");
}

TEST(Paths, HostFolderIsWhereThisExecutableLives) {
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(platform::hostFolder(), platform::folderOf(exe));
}

}  // namespace
