/*
 * Implements file access for an elevated host on Windows, with extra care where other users could
 * have prepared the path. Plain reads and writes go straight to CreateFileW, while shared logs,
 * private files and the administrators' folder first check or clear what already stands at the
 * path. Folders are built from the outermost missing parent inward, and only the last one gets the
 * restricted access list. Failures are reported through an error argument that success mostly
 * leaves untouched, so callers should look at it only after a failure.
 */
#include "host/platform/files.h"

#include "host/platform/environment.h"
#include "host/platform/win32/win32_util.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstdio>
#include <io.h>

namespace velunar::platform {

using win32::Handle;
using win32::widen;

namespace {

// Repeats WriteFile until every byte is out, since one call takes only a 32-bit length and may
// write less than asked. Pieces are capped at 1 GiB, so 2.5 GiB takes at least three calls. A call
// that succeeds with zero bytes counts as failure, otherwise the loop would never end. Empty input
// succeeds without a call.
bool writeEvery(HANDLE h, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!::WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool appendShared(const std::string& path, std::string_view bytes) {
    // The elevated host writes its logs where users may write too: a link planted at the
    // path (symbolic, junction or hard) would send its lines into a file of the link's choice.
    Handle h(::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // OPEN_REPARSE_POINT opened a link itself rather than its target, so the attributes below show
    // it. Checking the open handle instead of the path means the file examined is the very one
    // written to. A link count above 1 reveals a hard link, which has no attribute of its own.
    if (!h) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        || info.nNumberOfLinks > 1)
        return false;
    DWORD n = 0;
    // The handle has append access without general write access, so the system puts each write at
    // the current end of the file and other writers' lines are not overwritten. A short write
    // counts as failure.
    return ::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
}

// An empty result means the attributes could not be read, with the reason in `gle`; on success
// `gle` is reset to 0.
std::optional<FileAttributes> fileAttributes(const std::string& path, int& gle) {
    const DWORD attr = ::GetFileAttributesW(widen(path).c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        gle = static_cast<int>(::GetLastError());
        return std::nullopt;
    }
    gle = 0;
    return FileAttributes{(attr & FILE_ATTRIBUTE_READONLY) != 0};
}

bool clearReadOnly(const std::string& path, int& gle) {
    const std::wstring w = widen(path);
    const DWORD attr = ::GetFileAttributesW(w.c_str());
    DWORD cleared = attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // A file whose only attribute was read-only leaves 0 here, and "no attributes" is spelled
    // FILE_ATTRIBUTE_NORMAL. With the archive bit also set, 0x21 becomes 0x20 and is kept as it
    // is.
    if (cleared == 0) cleared = FILE_ATTRIBUTE_NORMAL;
    // A failed query is all ones, so `cleared` is meaningless then; the test on `attr` comes first
    // and keeps it from being applied.
    if (attr == INVALID_FILE_ATTRIBUTES || !::SetFileAttributesW(w.c_str(), cleared)) {
        gle = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

struct UpdatableFile::Impl {
    FILE* file = nullptr;
    ~Impl() {
        if (file) std::fclose(file);
    }
};

UpdatableFile::UpdatableFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
UpdatableFile::~UpdatableFile() = default;

// Opens an existing file for reading and writing without creating or truncating it. The last error
// is zeroed beforehand, so that a failure found by the C runtime alone does not report a stale
// system code next to its errno value.
std::unique_ptr<UpdatableFile> UpdatableFile::open(const std::string& path, FileError& error) {
    auto impl = std::make_unique<Impl>();
    ::SetLastError(0);
    const errno_t e = ::_wfopen_s(&impl->file, widen(path).c_str(), L"r+b");
    if (e != 0 || !impl->file) {
        error.errnoValue = e;
        error.gle = static_cast<int>(::GetLastError());
        impl->file = nullptr;
        return nullptr;
    }
    return std::unique_ptr<UpdatableFile>(new UpdatableFile(std::move(impl)));
}

// Rewinds first, so it returns the whole file wherever earlier calls left the position. fread
// returns 0 both at the end and on an error, and ferror tells them apart; after a failure `out`
// may hold the part already read.
bool UpdatableFile::readAll(std::string& out) {
    out.clear();
    if (std::fseek(m_impl->file, 0, SEEK_SET) != 0) return false;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, m_impl->file)) > 0) out.append(buf, n);
    return !std::ferror(m_impl->file);
}

// Overwrites the file in place through the handle already open. The first flush empties the
// stream's buffer, so no older bytes can land after the truncation. The seek moves back to the
// start, since truncating does not move the position, and it also lets the stream switch from
// reading to writing. The old content is gone once the size is 0, so a later failure leaves the
// file empty or partly written. The final flush brings out write errors that buffering would hide.
bool UpdatableFile::replaceContent(std::string_view bytes) {
    FILE* f = m_impl->file;
    std::fflush(f);
    if (::_chsize_s(::_fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
}

// Always creates a new file instead of reusing one, because an existing file would keep its own
// owner and access list. The order is delete, create with the restricted list, write; a failed
// write removes the partial file.
bool writePrivateFile(const std::string& path, std::string_view bytes, int& error) {
    const std::wstring w = widen(path);
    // DeleteFileW removes a link itself, never its target; CREATE_NEW then refuses anything
    // that reappears at the path before we create the file.
    if (!::DeleteFileW(w.c_str())) {
        const DWORD e = ::GetLastError();
        // Nothing to delete is the normal first run; if the folder is missing, the create below
        // reports it.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
            error = static_cast<int>(e);
            return false;
        }
    }
    // Administrators and SYSTEM only, fixed at creation.
    win32::SecurityDescriptor sd(L"D:P(A;;FA;;;BA)(A;;FA;;;SY)");
    if (!sd) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    Handle h(::CreateFileW(w.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    if (!writeEvery(h.get(), bytes)) {
        // The error is saved first because closing and deleting may change it. The handle must be
        // closed before the delete: it was opened with no sharing, so DeleteFileW would fail while
        // it is open.
        error = static_cast<int>(::GetLastError());
        h.reset();
        ::DeleteFileW(w.c_str());
        return false;
    }
    return true;
}

// Creates the file or empties an existing one, which keeps its access list. Others may read during
// the write but not write. Unlike writePrivateFile, a failed write leaves the partial file in
// place.
bool writeFile(const std::string& path, std::string_view bytes, int& error) {
    Handle h(::CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h || !writeEvery(h.get(), bytes)) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& out, int& error) {
    out.clear();
    // Sharing everything lets the read succeed while another process has the file open for writing
    // or is about to delete it.
    Handle h(::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    char buf[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
        if (n == 0) return true;
        out.append(buf, n);
    }
}

// Success means the file is not there afterwards, so a missing file or folder counts as removed.
bool removeFile(const std::string& path, int& error) {
    if (::DeleteFileW(widen(path).c_str())) return true;
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
    error = static_cast<int>(e);
    return false;
}

// True for folders as well, and false when the attributes cannot be read for whatever reason.
bool fileExists(const std::string& path) {
    return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The owner is the creating token's default: Administrators for an elevated administrator.
constexpr const wchar_t* kAdminOnly = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// A failed query answers false, so createAdminFolder treats a folder with an unknown owner as
// foreign and moves it aside.
bool ownedBySystemOrAdministrators(const std::wstring& folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &sd)
        != ERROR_SUCCESS)
        return false;
    // `owner` points into `sd`, so both comparisons must be done before the descriptor is freed.
    const bool ours =
        owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid));
    ::LocalFree(sd);
    return ours;
}

// The last folder of the hand-off path: created with an access list for administrators and
// SYSTEM only. One that already stands there is used only when it is a plain folder that
// administrators or SYSTEM own (its access list is then set again); anything else (planted by
// a user, a junction) is moved aside first.
bool createAdminFolder(const std::string& path, int& error) {
    const std::wstring w = widen(path);
    win32::SecurityDescriptor sd(kAdminOnly);
    if (!sd) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    const DWORD attr = ::GetFileAttributesW(w.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        const bool plainFolder = (attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT);
        if (plainFolder && ownedBySystemOrAdministrators(w)) {
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            ::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted);
            // `dacl` points into `sd`, which stays alive until the function returns. The PROTECTED
            // flag cuts off entries inherited from the parent. The call returns its error code
            // directly instead of setting the last error.
            const DWORD status = ::SetNamedSecurityInfoW(
                const_cast<wchar_t*>(w.c_str()), SE_FILE_OBJECT,
                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
            if (status != ERROR_SUCCESS) {
                error = static_cast<int>(status);
                return false;
            }
            return true;
        }
        // The tick count makes the name distinct: at tick 5000, "Velunar" becomes
        // "Velunar.moved-5000". Without a replace flag the move fails if that name is taken, and a
        // junction is renamed itself, leaving its target alone.
        const std::wstring aside = w + L".moved-" + std::to_wstring(::GetTickCount64());
        if (!::MoveFileExW(w.c_str(), aside.c_str(), 0)) {
            error = static_cast<int>(::GetLastError());
            return false;
        }
    }
    // Passing the descriptor at creation leaves no moment in which the folder exists with
    // inherited rights.
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    if (!::CreateDirectoryW(w.c_str(), &sa)) {
        // Someone was quicker: not ours, so no use.
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

}  // namespace

// Creates `path` and its missing parents. With only "C:\" present, "C:\a\b" recurses to "C:\a",
// creates it, then creates "b". Trailing separators are dropped first, but three characters are
// kept so that "C:\" stays a drive root.
bool createFolders(const std::string& path, bool ownerOnly, int& error) {
    std::string folder = path;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (ownerOnly) {
        const std::string parent = folderOf(folder);
        // Parents are made with ordinary inherited rights; `ownerOnly` covers the last folder
        // alone. The comparison with `folder` ends the recursion at a root that is its own parent.
        if (!parent.empty() && parent != folder && !createFolders(parent, false, error)) return false;
        return createAdminFolder(folder, error);
    }
    const DWORD attr = ::GetFileAttributesW(widen(folder).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if (attr & FILE_ATTRIBUTE_DIRECTORY) return true;
        error = ERROR_DIRECTORY;
        return false;
    }
    const std::string parent = folderOf(folder);
    if (!parent.empty() && parent != folder && !createFolders(parent, false, error)) return false;
    // Another process may create the folder between the check and this call, which is as good as
    // creating it here.
    if (!::CreateDirectoryW(widen(folder).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        error = static_cast<int>(::GetLastError());
        return false;
    }
    return true;
}

}  // namespace velunar::platform
