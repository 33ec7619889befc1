/*
 * Implements the file calls on POSIX descriptors, each held by an Fd so that every return path
 * closes it. Rewriting and whole-file calls share two loops that carry on after interrupted or
 * partial transfers, while appending makes a single write on purpose. Failures come back as false
 * or an empty result, with errno copied out where the signature has a place for it.
 */
#include "host/platform/files.h"
#include "host/platform/posix/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velunar::platform {

namespace {

// The system may take fewer bytes than asked, so each round continues where the last one stopped:
// of 10 bytes, a first write of 6 leaves 4 for the next. On false, some bytes may already be in
// the file. Empty input succeeds without a write.
bool writeEvery(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Drops the old text first; after a failure `out` holds whatever was read before the error.
bool readEvery(int fd, std::string& out) {
    out.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

bool appendShared(const std::string& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return false;
    // One write per line: O_APPEND keeps lines of several writers whole.
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    // A short write is reported, not continued: a second write could land behind another writer's
    // line.
    return n == static_cast<ssize_t>(bytes.size());
}

std::optional<FileAttributes> fileAttributes(const std::string& path, int& gle) {
    struct stat st {};
    // Follows links, so the answer describes the target.
    if (::stat(path.c_str(), &st) != 0) {
        gle = errno;
        return std::nullopt;
    }
    gle = 0;
    // Read-only means nobody may write it by its mode bits.
    return FileAttributes{(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0};
}

bool clearReadOnly(const std::string& path, int& gle) {
    struct stat st {};
    // Adds the owner's write bit and keeps the other mode bits: 0444 becomes 0644.
    if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        gle = errno;
        return false;
    }
    return true;
}

struct UpdatableFile::Impl {
    Fd fd;
};

UpdatableFile::UpdatableFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
UpdatableFile::~UpdatableFile() = default;

std::unique_ptr<UpdatableFile> UpdatableFile::open(const std::string& path, FileError& error) {
    auto impl = std::make_unique<Impl>();
    impl->fd = Fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!impl->fd) {
        error.errnoValue = errno;
        error.gle = errno;
        return nullptr;
    }
    return std::unique_ptr<UpdatableFile>(new UpdatableFile(std::move(impl)));
}

bool UpdatableFile::readAll(std::string& out) {
    // Rewinds, so the result does not depend on where an earlier read or write left the offset.
    if (::lseek(m_impl->fd.get(), 0, SEEK_SET) < 0) return false;
    return readEvery(m_impl->fd.get(), out);
}

bool UpdatableFile::replaceContent(std::string_view bytes) {
    const int fd = m_impl->fd.get();
    // Truncating does not move the offset. Without the seek, a rewrite after reading 100 bytes
    // would start at byte 100, behind a gap of zeros. The old content is lost once the truncation
    // succeeds, even if the write then fails.
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && writeEvery(fd, bytes);
}

bool writePrivateFile(const std::string& path, std::string_view bytes, int& error) {
    // unlink removes a link itself, never its target; O_EXCL|O_NOFOLLOW then refuse
    // anything that reappears at the path before we create it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        return false;
    }
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        error = errno;
        return false;
    }
    // The umask can take bits away from the mode given to open; this sets exactly 0600 before any
    // content is written.
    if (::fchmod(fd.get(), 0600) != 0 || !writeEvery(fd.get(), bytes)) {
        // Saved first, because the close and the unlink that follow may change errno.
        error = errno;
        fd.reset();
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, std::string_view bytes, int& error) {
    // The mode applies only to a newly created file; an existing one keeps its own and is emptied
    // at once.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !writeEvery(fd.get(), bytes)) {
        error = errno;
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& out, int& error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !readEvery(fd.get(), out)) {
        error = errno;
        return false;
    }
    return true;
}

bool removeFile(const std::string& path, int& error) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    error = errno;
    return false;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // A link whose target is missing counts as absent, and a folder counts as present.
    return ::stat(path.c_str(), &st) == 0;
}

bool createFolders(const std::string& path, bool ownerOnly, int& error) {
    if (path.empty()) {
        error = ENOENT;
        return false;
    }
    // Parents first, each one created if missing.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        // The search starts at 1 to skip the root slash: "/a/b/c" gives "/a" and "/a/b" here, and
        // the full path is made after the loop.
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    if (::mkdir(path.c_str(), ownerOnly ? 0700 : 0755) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    struct stat st {};
    // EEXIST is also what mkdir reports for a file or a link, so the kind is checked here. A link
    // to a folder fails the check too, because lstat does not follow it.
    if (::lstat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    if (ownerOnly) {
        // A folder someone else made for us is not private, whatever its mode says.
        if (st.st_uid != ::geteuid()) {
            error = EPERM;
            return false;
        }
        // Comparing with 07777 also catches special bits: 0755 and 02700 are both set back to
        // 0700.
        if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
            error = errno;
            return false;
        }
    }
    return true;
}

}  // namespace velunar::platform
