#pragma once
// The host's end of the desktop channel: whether the program starts at the user's desktop
// sign-in, and turning that on or off. The work runs on one thread this object owns, in the
// order the calls came (the system's scheduler can take a while, and an on-then-off must
// not land as off-then-on); destroying the object finishes the calls already taken.

#include "contract/desktop_contract.h"

#include <engine/method_channel.h>

#include <functional>
#include <memory>
#include <string>

namespace velunar::host {

struct StartAtLoginBackend {
    std::function<bool()> isEnabled;
    // False with the system's reason in `error`.
    std::function<bool(bool on, std::string* error)> setEnabled;
};

// The Windows logon task that starts `programPath` elevated at this user's sign-in.
StartAtLoginBackend logonTaskBackend(std::string programPath);

class DesktopChannel final {
public:
    static constexpr const char* kName = contract::desktop::kChannelName;

    // Installs the handler on `messenger` (which must outlive this object).
    DesktopChannel(tressel::BinaryMessenger* messenger, StartAtLoginBackend backend);
    ~DesktopChannel();
    DesktopChannel(const DesktopChannel&) = delete;
    DesktopChannel& operator=(const DesktopChannel&) = delete;

private:
    class Worker;
    std::shared_ptr<tressel::MethodChannel> m_channel;
    std::shared_ptr<Worker> m_worker;
};

}  // namespace velunar::host
