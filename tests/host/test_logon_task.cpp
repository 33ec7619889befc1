// The logon task that starts the program elevated at sign-in. On Windows (and under Wine,
// where its Task Scheduler takes registrations) a task is registered, read back and removed;
// elsewhere the calls say they are unsupported and change nothing.
#include "host/platform/logon_task.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform = velunar::platform;

TEST(LogonTask, RegisteredReadBackAndRemoved) {
#ifdef _WIN32
    const std::string name = "VelunarTest-" + std::to_string(GetCurrentProcessId());
    const std::string program = "C:\\Program Files\\Velunar\\velunar.exe";
    const auto added = platform::registerLogonTask(name, program);
    if (!added.ok && added.error.find("Connect") != std::string::npos)
        GTEST_SKIP() << "no Task Scheduler service here: " << added.error;
    // Wine's scheduler has no run levels (E_NOTIMPL); without one the task would start the
    // program unelevated, so the registration must fail rather than go on without it.
    if (!added.ok && added.error.find("0x80004001") != std::string::npos) {
        EXPECT_NE(added.error.find("put_RunLevel"), std::string::npos) << added.error;
        EXPECT_FALSE(platform::logonTaskExists(name));
        GTEST_SKIP() << "this Task Scheduler lacks a part: " << added.error;
    }
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_TRUE(platform::logonTaskExists(name));
    EXPECT_EQ(platform::logonTaskProgram(name), program);
    // Registering again replaces it.
    ASSERT_TRUE(platform::registerLogonTask(name, program).ok);
    const auto removed = platform::removeLogonTask(name);
    ASSERT_TRUE(removed.ok) << removed.error;
    EXPECT_FALSE(platform::logonTaskExists(name));
    EXPECT_TRUE(platform::removeLogonTask(name).ok) << "removing what is gone is fine";
#else
    const auto added = platform::registerLogonTask("VelunarTest", "/opt/velunar/velunar");
    EXPECT_FALSE(added.ok);
    EXPECT_NE(added.error.find("unsupported"), std::string::npos);
    EXPECT_FALSE(platform::logonTaskExists("VelunarTest"));
    EXPECT_TRUE(platform::removeLogonTask("VelunarTest").ok);
#endif
}
