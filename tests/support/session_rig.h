#pragma once
// A real host session on the stand-in core, as the host tests and the app's connect tests run
// it: below one root a host folder (with core/velunar-core unless asked otherwise), a runtime
// folder for the hand-off file, a working folder, and the host log in the host folder.
//
//   t::TempDir dir;
//   t::SessionRig rig(dir.path());
//   auto session = rig.make();            // or rig.make(o) after changing rig.options()

#include "host/log/host_log.h"
#include "host/session/session.h"
#include "host/system/system_preparation.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velunar::test {

struct SessionRigFolders {
    std::string host = "host";
    std::string runtime = "run";
    std::string cwd = "cwd";
    bool withCore = true;
    std::string coreBehaviour;  // devcore.json beside the core, when not empty
};

class SessionRig final {
public:
    explicit SessionRig(const std::filesystem::path& root, const SessionRigFolders& folders = {});

    const std::string& hostFolder() const { return m_host; }
    const std::string& runtimeRoot() const { return m_runtime; }
    const std::string& currentDirectory() const { return m_cwd; }
    const std::shared_ptr<host::HostLog>& log() const { return m_log; }

    // The folders above; no power watch (the tests that want one turn it on).
    host::SessionOptions options() const;
    std::shared_ptr<host::Session> make(host::SessionOptions options) const;
    std::shared_ptr<host::Session> make() const { return make(options()); }

private:
    std::string m_host;
    std::string m_runtime;
    std::string m_cwd;
    std::shared_ptr<host::HostLog> m_log;
};

}  // namespace velunar::test
