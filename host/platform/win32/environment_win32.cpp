/*
 * Wraps Win32 queries about the running process and its surroundings. Strings are narrow at the
 * interface and wide at each system call, with widen and narrow converting at the edges. A failed
 * lookup comes back as an empty string, false or nullopt without a reason. The reason stays in the
 * thread's last error, which lastSystemError reads and systemErrorText puts into words, so it has
 * to be fetched before another system call replaces it.
 */
#include "host/platform/environment.h"

#include "host/platform/win32/win32_util.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

namespace velunar::platform {

using win32::narrow;
using win32::widen;

char pathSeparator() {
    return '\\';
}

std::string executablePath() {
    // Long paths too: without the folder the host would have to guess where its core is.
    std::wstring buf(MAX_PATH, L'\0');
    // A path that does not fit returns exactly the buffer size, so only a smaller count proves it
    // whole. The buffer doubles from 260 through 520 and 1040 up to 33280, where a cut result
    // gives up.
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return {};  // cut short even at the system's limit
        buf.resize(buf.size() * 2);
    }
}

std::string hostFolder() {
    return folderOf(executablePath());
}

std::string currentDirectory() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    const DWORD m = ::GetCurrentDirectoryW(n, buf.data());
    buf.resize(m);
    return narrow(buf);
}

bool setCurrentDirectory(const std::string& folder) {
    return ::SetCurrentDirectoryW(widen(folder).c_str()) != 0;
}

// The first call counts the terminator, the second does not: "abc" gives 4, then 3. A variable set
// to nothing gives 1, then 0, so it returns an empty string, while an unset one returns nullopt.
std::optional<std::string> environmentVariable(const std::string& name) {
    const std::wstring wname = widen(name);
    const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring buf(n, L'\0');
    const DWORD m = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    buf.resize(m);
    return narrow(buf);
}

std::optional<std::string> defaultRuntimeRoot() {
    PWSTR path = nullptr;
    std::optional<std::string> out;
    // The path buffer has to be freed whether or not the call succeeds; CoTaskMemFree accepts
    // null.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        out = narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

std::string handoffFolder(const std::string& runtimeRoot) {
    // A folder of its own that only administrators may write (see createFolders): a drive's
    // root lets any user plant a folder named like the file.
    return runtimeRoot + "\\Velunar";
}

std::string coreExecutableName() {
    return "velunar-core.exe";
}

std::tm localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_s(&tm, &now);
    return tm;
}

int lastSystemError() {
    return static_cast<int>(::GetLastError());
}

std::string systemErrorText(int code) {
    wchar_t* text = nullptr;
    // Without IGNORE_INSERTS, messages holding placeholders such as %1 would ask for arguments
    // that are not given here.
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n && text) out = narrow(std::wstring_view(text, n));
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "error " + std::to_string(code);
    return out;
}

}  // namespace velunar::platform
