/*
 * Gives the host access to a few Windows settings: a registry value that holds a service's start
 * mode, the path of the hosts file, and the debug privilege of the current process.
 * ServiceStartSetting keeps one registry key from open until its destruction, and read and write
 * both go through that key, so open has to succeed first. The remaining functions keep no state
 * between calls.
 */
#include "host/platform/dns_service.h"
#include "host/platform/system_paths.h"

#include "host/platform/win32/win32_util.h"

namespace velunar::platform {

using win32::widen;

struct ServiceStartSetting::Impl {
    HKEY key = nullptr;
    ~Impl() {
        if (key) ::RegCloseKey(key);
    }
};

bool ServiceStartSetting::applies() {
    return true;
}

ServiceStartSetting::ServiceStartSetting(Location location)
    : m_location(std::move(location)), m_impl(std::make_unique<Impl>()) {}
ServiceStartSetting::~ServiceStartSetting() = default;

// Returns the Win32 status itself, as read and write do: ERROR_SUCCESS (0) or an error code, with
// no exception for a missing key.
long ServiceStartSetting::open() {
    const HKEY root = m_location.root == Root::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    return ::RegOpenKeyExW(root, widen(m_location.subKey).c_str(), 0,
                           KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &m_impl->key);
}

long ServiceStartSetting::read(uint32_t& value) {
    DWORD data = 0;
    // In: the room in bytes. A longer value gives ERROR_MORE_DATA, and the caller's value stays
    // untouched.
    DWORD size = sizeof data;
    const long status = ::RegQueryValueExW(m_impl->key, widen(m_location.value).c_str(), nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(&data), &size);
    if (status == ERROR_SUCCESS) value = data;
    return status;
}

long ServiceStartSetting::write(uint32_t value) {
    const DWORD data = value;
    return ::RegSetValueExW(m_impl->key, widen(m_location.value).c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof data);
}

HostsFileLocation systemHostsFile() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH + 1);
    // On success n leaves out the terminating null: "C:\Windows" gives 10. If the buffer is too
    // small, n is the size needed, hence the upper check.
    if (n == 0 || n > MAX_PATH) return {true, {}, static_cast<int>(::GetLastError())};
    return {true, win32::narrow(std::wstring_view(buf, n)) + "\\System32\\drivers\\etc\\hosts", 0};
}

void setDebugPrivilege(bool enabled) {
    win32::Handle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out())) return;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    // Zero attributes disable the privilege but leave it in the token, so it can be enabled again.
    tp.Privileges[0].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &tp.Privileges[0].Luid)) return;
    ::AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr);
}

// Asks the token itself, because AdjustTokenPrivileges can report success without having enabled
// anything.
bool debugPrivilegeEnabled() {
    win32::Handle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &luid)) return false;
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Luid = luid;
    BOOL held = FALSE;
    // The return value says only that the check ran; held carries the answer.
    return ::PrivilegeCheck(token.get(), &set, &held) && held;
}

}  // namespace velunar::platform
