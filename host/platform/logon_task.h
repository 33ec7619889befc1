#pragma once
// Starting the program when the user signs in to Windows. The program must run elevated, and
// a Run key in the registry starts programs without elevation (the prompt never comes), so
// this is a Task Scheduler task: a logon trigger for the current user, run with the highest
// privileges, the program's own path as its action. Elsewhere these report "unsupported"
// (the Linux build uses an XDG autostart entry on the app side).

#include <string>

namespace velunar::platform {

struct LogonTaskResult {
    bool ok = false;
    std::string error;  // what failed, with the system's code
};

// Creates or replaces the task `name` that starts `programUtf8` at the current user's logon.
LogonTaskResult registerLogonTask(const std::string& name, const std::string& programUtf8);
// Removes it; a task that is not there counts as removed.
LogonTaskResult removeLogonTask(const std::string& name);
bool logonTaskExists(const std::string& name);
// The program the task starts, empty when there is no such task.
std::string logonTaskProgram(const std::string& name);

}  // namespace velunar::platform
