#pragma once
// Files and their attributes, with the system's error numbers kept for the log's details.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velunar::platform {

// `errnoValue` is what the C library's open reported, `gle` the system's own number (the
// same as errno on POSIX).
struct FileError {
    int errnoValue = 0;
    int gle = 0;
};

// Appends in one write, creating the file if needed and leaving it shareable for others.
// Returns false when the file cannot be opened or written.
bool appendShared(const std::string& path, std::string_view bytes);

struct FileAttributes {
    bool readOnly = false;
};
// Nothing when the file does not exist or cannot be examined; `gle` then says why.
std::optional<FileAttributes> fileAttributes(const std::string& path, int& gle);
bool clearReadOnly(const std::string& path, int& gle);

// A file opened for reading and rewriting in place (never created).
class UpdatableFile final {
public:
    ~UpdatableFile();
    UpdatableFile(const UpdatableFile&) = delete;
    UpdatableFile& operator=(const UpdatableFile&) = delete;

    static std::unique_ptr<UpdatableFile> open(const std::string& path, FileError& error);

    bool readAll(std::string& out);
    // Truncates and writes `bytes` from the start; true when every byte is on disk.
    bool replaceContent(std::string_view bytes);

    struct Impl;

private:
    explicit UpdatableFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Replaces whatever is at `path` (a file, or a link, never its target) with a new file
// that only the owner (POSIX 0600) or Administrators and SYSTEM (Windows) may open.
// The new file is created exclusively, so nothing planted at the path is reused.
bool writePrivateFile(const std::string& path, std::string_view bytes, int& error);

// Writes a whole file, replacing earlier content.
bool writeFile(const std::string& path, std::string_view bytes, int& error);
bool readFile(const std::string& path, std::string& out, int& error);

// True when the path is gone afterwards (also when there was nothing to remove).
bool removeFile(const std::string& path, int& error);

bool fileExists(const std::string& path);

// Creates a folder with its parents. With `ownerOnly`, the last folder is made private to
// the running user (POSIX 0700) and must not be a link or belong to someone else.
bool createFolders(const std::string& path, bool ownerOnly, int& error);

}  // namespace velunar::platform
