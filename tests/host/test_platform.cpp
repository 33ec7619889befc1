#include "host/platform/environment.h"
#include "host/platform/process.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace platform = velunar::platform;

namespace {

struct QuoteCase {
    const char* argument;
    const char* quoted;
};

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

// What the Windows C runtime splits back into exactly the original argument.
TEST_P(QuoteArgumentTest, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(platform::quoteArgument(GetParam().argument), GetParam().quoted);
}

// Backslashes count only in front of a quote. A folder ending in one gets it doubled before the
// closing quote, and the two in front of an inner quote become four, plus one that escapes the
// quote, five in all.
INSTANTIATE_TEST_SUITE_P(
    Arguments, QuoteArgumentTest,
    ::testing::Values(QuoteCase{"C:\\config.json", "C:\\config.json"}, QuoteCase{"--config", "--config"},
                      QuoteCase{"30", "30"}, QuoteCase{"", "\"\""},
                      QuoteCase{"C:\\Users\\Jo Li\\config.json", "\"C:\\Users\\Jo Li\\config.json\""},
                      QuoteCase{"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
                      QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuoteCase{"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
                      QuoteCase{"tab\there", "\"tab\there\""}));

// The program is quoted even when it has no space; arguments are quoted only when they need it.
TEST(CommandLine, ProgramIsQuotedAndPlainArgumentsStayAsTheyAre) {
    EXPECT_EQ(platform::buildCommandLine("C:\\Velunar\\core\\velunar-core.exe",
                                         {"--config", "C:\\config.json", "--timeout_seconds", "30"}),
              "\"C:\\Velunar\\core\\velunar-core.exe\" --config C:\\config.json --timeout_seconds 30");
    EXPECT_EQ(platform::buildCommandLine("C:\\Program Files\\V\\core\\velunar-core.exe",
                                         {"--config", "D:\\my files\\config.json"}),
              "\"C:\\Program Files\\V\\core\\velunar-core.exe\" --config \"D:\\my files\\config.json\"");
}

TEST(Paths, FolderOfCutsBeforeTheLastSeparatorOfEitherKind) {
    EXPECT_EQ(platform::folderOf("C:\\Velunar\\velunar.exe"), "C:\\Velunar");
    EXPECT_EQ(platform::folderOf("/opt/velunar/velunar"), "/opt/velunar");
    EXPECT_EQ(platform::folderOf("C:/mixed\\dir/velunar.exe"), "C:/mixed\\dir");
    // A bare file name has no separator, so its folder is the empty string and not a dot.
    EXPECT_EQ(platform::folderOf("velunar.exe"), "");
    EXPECT_EQ(platform::joinPath("a", "b"), std::string("a") + platform::pathSeparator() + "b");
    // No second separator is added when the first part already ends in one, of either kind.
    EXPECT_EQ(platform::joinPath("a/", "b"), "a/b");
    EXPECT_EQ(platform::joinPath("C:\\", "config.json"), "C:\\config.json");
}

TEST(Paths, HostFolderIsWhereThisExecutableLives) {
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(platform::hostFolder(), platform::folderOf(exe));
}

}  // namespace

namespace {

// A pipe of the test's own whose write end any child could inherit.
struct InheritablePipe {
    InheritablePipe();
    ~InheritablePipe();
    // Must be called before writersGone, because the test's own write end would keep the stream
    // open.
    void closeWriteEnd();
    // True once every write end is gone (the reader sees the end of the stream).
    bool writersGone();
#ifdef _WIN32
    // HANDLE is a void pointer, so the struct can be declared before windows.h is included.
    void* read = nullptr;
    void* write = nullptr;
#else
    int read = -1;
    int write = -1;
#endif
};

std::string lowerFileName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The sweeps match processes by image name and the session kills a core's children by
// parent: both read from this list.
TEST(ProcessList, NamesThisProgramAndAChildByImageWithTheirParents) {
    auto spawned = platform::spawnWithPipes(buildpaths::devcoreBin(), {"--child"});
    ASSERT_TRUE(std::holds_alternative<platform::SpawnedProcess>(spawned));
    auto& child = std::get<platform::SpawnedProcess>(spawned);
    std::vector<platform::ProcessEntry> all;
    ASSERT_EQ(platform::listProcesses(all), platform::ProcessListStatus::Ok);
    const platform::ProcessId self = platform::currentProcessId();
    const platform::ProcessEntry* me = nullptr;
    const platform::ProcessEntry* kid = nullptr;
    for (const auto& p : all) {
        if (p.id == self) me = &p;
        if (p.parentId == self && lowerFileName(p.image) == lowerFileName(buildpaths::devcoreBin())) kid = &p;
    }
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(lowerFileName(me->image), lowerFileName(platform::executablePath()));
    EXPECT_NE(kid, nullptr) << "the spawned core, by image and parent";
    child.process->terminate(1);
    child.process->waitFor(std::chrono::seconds(5));
}

TEST(Spawn, TheChildGetsNothingButItsOwnPipes) {
    InheritablePipe pipe;
    auto spawned = platform::spawnWithPipes(buildpaths::devcoreBin(), {"--child"});
    ASSERT_TRUE(std::holds_alternative<platform::SpawnedProcess>(spawned));
    auto& child = std::get<platform::SpawnedProcess>(spawned);
    pipe.closeWriteEnd();
    EXPECT_TRUE(pipe.writersGone()) << "the child holds a handle it was never meant to have";
    int code = 0;
    // The child must still be running here; had it exited, its copies would be closed and the
    // check above would prove nothing.
    EXPECT_EQ(child.process->poll(code), platform::ChildProcess::State::Running);
    child.process->terminate(1);
    child.process->waitFor(std::chrono::seconds(5));
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
InheritablePipe::InheritablePipe() {
    // TRUE makes both handles inheritable, which is the condition the spawn has to cope with.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    CreatePipe(&read, &write, &sa, 0);
}
InheritablePipe::~InheritablePipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
}
void InheritablePipe::closeWriteEnd() {
    CloseHandle(write);
    // Cleared so that the destructor does not close the handle twice.
    write = nullptr;
}
bool InheritablePipe::writersGone() {
    DWORD available = 0;
    // Peeking at an empty pipe with a live writer succeeds with zero bytes. It fails with
    // ERROR_BROKEN_PIPE once the last write handle is closed.
    return !PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
}
#else
#include <poll.h>
#include <unistd.h>
InheritablePipe::InheritablePipe() {
    int fds[2];
    if (::pipe(fds) == 0) {  // deliberately without close-on-exec
        read = fds[0];
        write = fds[1];
    }
}
InheritablePipe::~InheritablePipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
}
void InheritablePipe::closeWriteEnd() {
    ::close(write);
    write = -1;
}
bool InheritablePipe::writersGone() {
    pollfd p{read, POLLIN, 0};
    char c;
    // With a writer left and no data, poll times out after a second and returns 0. Once the last
    // writer is gone it reports the hangup, and read returns 0 for the end of the stream.
    return ::poll(&p, 1, 1000) == 1 && ::read(read, &c, 1) == 0;
}
#endif
