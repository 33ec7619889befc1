#include "host/session/process_session.h"

#include "host/log/host_log.h"
#include "host/platform/environment.h"
#include "host/system/system_preparation.h"

namespace velunar::host {

std::shared_ptr<Session> processSession() {
    // Never destroyed: the exported functions may be called until the process ends. Its threads
    // are ended by Session::close() at exit.
    static auto* session = [] {
        std::shared_ptr<HostLog> log(&processLog(), [](HostLog*) {});
        auto system = std::make_shared<SystemPreparation>(*log);
        SessionOptions options;
        options.hostFolder = platform::hostFolder();
        return new std::shared_ptr<Session>(std::make_shared<Session>(log, std::move(system), std::move(options)));
    }();
    return *session;
}

}  // namespace velunar::host
