// The resume signal of logind, sent on a private bus, reaches a connected session.
#include "host/session/session.h"

#include "host/log/host_log.h"
#include "host/system/system_preparation.h"

#include "tests/support/host_test_support.h"
#include "tests/support/session_rig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using namespace velunar::host;
namespace t = velunar::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private message bus for the test, ended with it.
class PrivateBus final {
public:
    // Writes a bus configuration into the folder and starts a daemon that listens on a socket
    // there. If the daemon cannot be started or prints no process id, m_pid stays 0 and ok() is
    // false.
    explicit PrivateBus(const std::string& folder) {
        const std::string conf = folder + "/bus.conf";
        t::writeText(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=" + folder + "/bus</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // With --fork the command returns while the bus lives on, so closing the pipe does not
        // wait for the bus to end. The printed id is the only way to stop it later.
        const std::string cmd = "dbus-daemon --config-file=" + conf + " --fork --print-pid";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return;
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, p)) m_pid = std::atoi(buf);
        ::pclose(p);
        m_address = "unix:path=" + folder + "/bus";
    }
    ~PrivateBus() {
        // The check matters: kill with an id of 0 would signal the test's own process group.
        if (m_pid > 0) ::kill(m_pid, SIGTERM);
    }
    bool ok() const { return m_pid > 0; }
    const std::string& address() const { return m_address; }

    // logind sends this signal with true before sleeping and with false after waking, so false
    // stands for the resume.
    void sendResume() const {
        const std::string cmd =
            "dbus-send --bus=" + m_address
            + " --type=signal /org/freedesktop/login1 org.freedesktop.login1.Manager.PrepareForSleep boolean:false";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

private:
    int m_pid = 0;
    std::string m_address;
};

TEST(PowerWatch, ResumeWhileConnectedIsLogged) {
    if (std::system("command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null") != 0)
        GTEST_SKIP() << "dbus-daemon is not installed";
    t::TempDir dir;
    // Declared after dir, so the daemon is told to end before the folder with its socket is
    // removed.
    PrivateBus bus(dir.str());
    ASSERT_TRUE(bus.ok());

    const t::SessionRig rig(dir.path());
    const auto log = rig.log();
    SessionOptions o = rig.options();
    o.watchPower = true;
    // Points the watch at the private bus, so the machine's real power events play no part.
    o.powerBusAddress = bus.address();
    const auto owned = rig.make(o);
    Session& session = *owned;
    StartArgs a;
    a.host = "node.example";
    a.config = "{}";
    ASSERT_NE(session.vpnStart(a).toJson().find("\"errorCode\":0"), std::string::npos);

    const std::string line = "System resumed from suspend. connect is true, reconnect vpn";
    // The watch subscribes on its own thread; repeat the signal until it is heard.
    const bool heard = t::waitUntil(
        [&] {
            bus.sendResume();
            return t::contains(t::logMessages(log->filePath()), line);
        },
        10s);
    EXPECT_TRUE(heard);

    // Not connected: a resume is not worth a line.
    session.vpnStop(0);
    // The repeated signals above may have logged the line several times, so only lines added after
    // this count are examined.
    const auto before = t::logMessages(log->filePath()).size();
    bus.sendResume();
    // An absence cannot be waited for, so the test allows a fixed time in which a wrong line could
    // appear.
    std::this_thread::sleep_for(300ms);
    const auto after = t::logMessages(log->filePath());
    EXPECT_EQ(std::count(after.begin() + before, after.end(), line), 0);
}

}  // namespace
