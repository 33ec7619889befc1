#include "host/startup/host_wiring.h"

#include "host/channel/desktop_channel.h"
#include "host/channel/vpn_channel.h"
#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/platform/files.h"
#include "host/platform/process.h"
#include "host/session/process_session.h"
#include "host/system/system_preparation.h"

#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

namespace velunar {

namespace {

#if defined(_WIN32)
constexpr bool kStartAtLoginThroughHost = true;
#else
constexpr bool kStartAtLoginThroughHost = false;
#endif

bool sameImage(std::string a, std::string b) {
    auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(a);
    lower(b);
    return a == b;
}

// A process counts as ended once it is gone or only a zombie waiting for its parent.
bool hasEnded(platform::ProcessId id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Terminate with exit code 1, then wait up to 2000 ms; one that cannot be opened stays.
void terminateAndWait(platform::ProcessId id) {
    if (platform::terminateProcessById(id, 1) != platform::TerminateOutcome::Terminated) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (!hasEnded(id) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

void sweepStaleProcesses(const std::string& ownImage, const std::string& coreImage) {
    std::vector<platform::ProcessEntry> processes;
    if (platform::listProcesses(processes) != platform::ProcessListStatus::Ok) return;
    const auto self = platform::currentProcessId();
    // Nothing answered at the window gate, so no instance of ours has a window: every other
    // process of our image is a leftover.
    for (const auto& p : processes)
        if (p.id != self && !ownImage.empty() && sameImage(p.image, ownImage)) terminateAndWait(p.id);
    for (const auto& p : processes)
        if (p.id != self && sameImage(p.image, coreImage)) terminateAndWait(p.id);
}

void removeLeftoverHandoff() {
    const auto root = platform::defaultRuntimeRoot();
    if (!root || root->empty()) return;
    const std::string path = platform::joinPath(platform::handoffFolder(*root), "config.json");
    int error = 0;
    platform::removeFile(path, error);
}

void installHostPlatform(HostOptions& options) {
    const std::string ownImage =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName().toStdString();
    options.sweepProcesses = [ownImage] {
        host::DebugPrivilegeScope privilege;  // only while sweeping
        sweepStaleProcesses(ownImage, "velunar-core");
        removeLeftoverHandoff();
    };
    options.installVpnChannel = [](tressel::Engine& engine) -> std::shared_ptr<void> {
        // At exit, in order: the session gives up a start in flight and joins its monitors and
        // power watch, then the channel joins its start workers. A running core stays (the
        // next start sweeps it).
        struct VpnEnd {
            std::shared_ptr<host::Session> session;
            std::unique_ptr<host::VpnChannel> channel;
            std::unique_ptr<host::DesktopChannel> desktop;
            ~VpnEnd() {
                session->close();
                channel.reset();
                desktop.reset();
            }
        };
        auto end = std::make_shared<VpnEnd>();
        end->session = host::processSession();
        end->channel = std::make_unique<host::VpnChannel>(engine.hostMessenger(), end->session);
        // Where the program must start elevated, start at sign-in is the host's logon task;
        // elsewhere the app writes its own autostart entry.
        if (kStartAtLoginThroughHost)
            end->desktop = std::make_unique<host::DesktopChannel>(engine.hostMessenger(),
                                                                  host::logonTaskBackend(platform::executablePath()));
        host::setErrorHook(end->channel->errorSender());
        return end;
    };
}

}  // namespace velunar
