/*
 * Lays out the folders of a host session below one root and builds sessions on them. The
 * constructor makes the host and runtime folders, then the core, then the log; the working folder
 * is only named.
 */
#include "tests/support/session_rig.h"

#include "tests/support/host_test_support.h"

namespace velunar::test {

SessionRig::SessionRig(const std::filesystem::path& root, const SessionRigFolders& folders)
    : m_host((root / folders.host).string()),
      m_runtime((root / folders.runtime).string()),
      m_cwd((root / folders.cwd).string()) {
    fs::create_directories(m_host);
    fs::create_directories(m_runtime);
    if (folders.withCore) installCore(m_host, folders.coreBehaviour);
    m_log = std::make_shared<host::HostLog>(m_host);
}

host::SessionOptions SessionRig::options() const {
    host::SessionOptions o;
    o.hostFolder = m_host;
    o.currentDirectory = m_cwd;
    o.runtimeRoot = m_runtime;
    o.watchPower = false;
    return o;
}

std::shared_ptr<host::Session> SessionRig::make(host::SessionOptions options) const {
    // Each session gets its own SystemPreparation, while all sessions of a rig share one log.
    return std::make_shared<host::Session>(m_log, std::make_shared<host::SystemPreparation>(*m_log),
                                           std::move(options));
}

}  // namespace velunar::test
