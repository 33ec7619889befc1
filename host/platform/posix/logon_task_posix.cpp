/*
 * Answers for a system without Task Scheduler: registering fails with a reason, while removing
 * succeeds because no task can be there.
 */
#include "host/platform/logon_task.h"

namespace velunar::platform {

LogonTaskResult registerLogonTask(const std::string&, const std::string&) {
    return {false, "unsupported: no Task Scheduler on this system"};
}

LogonTaskResult removeLogonTask(const std::string&) {
    return {true, {}};
}

bool logonTaskExists(const std::string&) {
    return false;
}

std::string logonTaskProgram(const std::string&) {
    return {};
}

}  // namespace velunar::platform
