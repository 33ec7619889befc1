// The five functions are exported from the executable under their plain names and work on
// the process's own session.
#include "host/channel/vpn_exports.h"

#include "tests/support/host_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace t = velunar::test;
using nlohmann::json;

namespace {

void* findExport(const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
#else
    void* self = dlopen(nullptr, RTLD_NOW);
    void* symbol = dlsym(self, name);
    dlclose(self);
    return symbol;
#endif
}

class VpnExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process's session hands the configuration over below this folder.
        static t::TempDir runtime;
#ifdef _WIN32
        _putenv_s("SystemDrive", runtime.str().c_str());
#else
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
#endif
    }
};

TEST_F(VpnExportsTest, TheExecutableExportsEachFunctionByItsPlainName) {
    EXPECT_EQ(findExport("vpnStart"), reinterpret_cast<void*>(&vpnStart));
    EXPECT_EQ(findExport("vpnStop"), reinterpret_cast<void*>(&vpnStop));
    EXPECT_EQ(findExport("vpnSwitchNode"), reinterpret_cast<void*>(&vpnSwitchNode));
    EXPECT_EQ(findExport("vpnCheck"), reinterpret_cast<void*>(&vpnCheck));
    EXPECT_EQ(findExport("vpnForceGC"), reinterpret_cast<void*>(&vpnForceGC));
}

TEST_F(VpnExportsTest, NullTextsCountAsEmpty) {
    EXPECT_EQ(vpnCheck(), 0);
    EXPECT_EQ(vpnStop(0), 0);
    EXPECT_EQ(vpnSwitchNode(nullptr, 1, nullptr, nullptr), -1);
    vpnForceGC();
    EXPECT_EQ(json::parse(vpnStart(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0))["errorCode"], 1003);
}

TEST_F(VpnExportsTest, EachCallerKeepsItsOwnResultText) {
    // Two threads start at once with different outcomes (a start may also find the other one
    // under way: 1002); neither may ever read the other's outcome from its own pointer.
    struct Seen {
        const char* pointer = nullptr;
        int foreign = 0;
    };
    auto run = [](const char* host, int own, int foreignCode, Seen& seen) {
        for (int i = 0; i < 30; ++i) {
            const char* result = vpnStart("t", "u", host, 1, "m", 0, "{}", 0);
            seen.pointer = result;
            std::this_thread::yield();
            if (json::parse(result)["errorCode"] == foreignCode) ++seen.foreign;
            const int code = json::parse(result)["errorCode"];
            EXPECT_TRUE(code == own || code == 1002) << code;
        }
    };
    Seen a, b;
    // No core next to this test: a real host fails to launch it (1006).
    std::thread first(run, "", 1003, 1006, std::ref(a));
    std::thread second(run, "node.example", 1006, 1003, std::ref(b));
    first.join();
    second.join();
    EXPECT_EQ(a.foreign, 0);
    EXPECT_EQ(b.foreign, 0);
    EXPECT_NE(a.pointer, b.pointer);
}

}  // namespace
