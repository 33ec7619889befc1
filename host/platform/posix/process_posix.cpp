#include "host/platform/process.h"
#include "host/platform/posix/fd.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velunar::platform {

namespace {

struct PipeEnds {
    Fd read;
    Fd write;
};

// Both ends close-on-exec: the child gets only what dup2 puts on 0, 1 and 2.
bool makePipe(PipeEnds& ends, int& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    ends.read = Fd(fds[0]);
    ends.write = Fd(fds[1]);
    return true;
}

// Folds the wait status into one number, as shells do: a normal exit with 3 gives 3, a death by
// SIGKILL (9) gives 137.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// --- ChildProcess ------------------------------------------------------------------------

struct ChildProcess::Impl {
    bool open = true;
    bool reaped = false;
    int exitCode = 0;

    // Reaps at most once; the zombie keeps the id reserved until then, so signals by id
    // cannot reach a stranger.
    void reap(pid_t pid) {
        if (reaped) return;
        int status = 0;
        pid_t r;
        do {
            // WNOHANG makes this return 0 while the child runs. Neither branch below then applies,
            // and the caller's lock is not held for a wait.
            r = ::waitpid(pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid) {
            reaped = true;
            exitCode = exitCodeOf(status);
        } else if (r < 0 && errno == ECHILD) {
            // Someone else reaped it; its status is gone.
            reaped = true;
            exitCode = -1;
        }
    }
};

ChildProcess::ChildProcess(ProcessId id, std::unique_ptr<Impl> impl) : m_id(id), m_impl(std::move(impl)) {}

ChildProcess::~ChildProcess() {
    std::lock_guard lock(m_mutex);
    // Collects a child that has exited, but neither kills nor waits for one still running.
    m_impl->reap(static_cast<pid_t>(m_id));
}

ChildProcess::State ChildProcess::poll(int& exitCode) {
    std::lock_guard lock(m_mutex);
    // After close() the answer is Unknown even if the exit code was collected. `exitCode` is
    // written only together with Exited.
    if (!m_impl->open) return State::Unknown;
    m_impl->reap(static_cast<pid_t>(m_id));
    if (!m_impl->reaped) return State::Running;
    exitCode = m_impl->exitCode;
    return State::Exited;
}

// Checks with growing pauses: 200, 400, 800 microseconds and so on up to 20 ms, each cut to the
// time left. The lock is held only for the check, so another thread can terminate the child
// meanwhile. A zero limit still checks once.
bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto step = std::chrono::microseconds(200);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            m_impl->reap(static_cast<pid_t>(m_id));
            if (m_impl->reaped) return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        step = std::min(step * 2, std::chrono::microseconds(20000));
    }
}

bool ChildProcess::terminate(unsigned) {
    std::lock_guard lock(m_mutex);
    m_impl->reap(static_cast<pid_t>(m_id));
    // A child that already exited gives false. True means only that the signal was sent; the exit
    // is seen by a later poll or waitFor, normally as 137, since the requested exit code has no
    // use here.
    if (m_impl->reaped) return false;
    return ::kill(static_cast<pid_t>(m_id), SIGKILL) == 0;
}

void ChildProcess::close() {
    std::lock_guard lock(m_mutex);
    // Last chance to collect the exit before poll stops looking. waitFor and terminate do not
    // check `open` and keep working afterwards.
    m_impl->reap(static_cast<pid_t>(m_id));
    m_impl->open = false;
}

bool ChildProcess::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_impl->open;
}

// --- Pipes -------------------------------------------------------------------------------

struct PipeReader::Impl {
    Fd fd;
};
PipeReader::PipeReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeReader::~PipeReader() = default;

PipeReader::Result PipeReader::read(char* buffer, size_t capacity, std::chrono::milliseconds wait) {
    pollfd p{m_impl->fd.get(), POLLIN, 0};
    int r;
    do {
        // An interrupted poll starts again with the full wait, so the total can exceed `wait`.
        r = ::poll(&p, 1, static_cast<int>(wait.count()));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return {Status::Failed, 0, errno};
    if (r == 0) return {Status::NoData, 0, 0};
    ssize_t n;
    do {
        n = ::read(m_impl->fd.get(), buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return {Status::Data, static_cast<size_t>(n), 0};
    // The writer's hang-up also wakes poll, but read delivers the bytes still in the pipe first,
    // so Closed comes after the last output. `capacity` must be above 0: a read of no bytes
    // returns 0 as well and would look like Closed.
    if (n == 0) return {Status::Closed, 0, 0};
    if (errno == EAGAIN) return {Status::NoData, 0, 0};
    return {Status::Failed, 0, errno};
}

struct PipeWriter::Impl {
    Fd fd;
};
PipeWriter::PipeWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeWriter::~PipeWriter() = default;

bool PipeWriter::writeAll(std::string_view bytes) {
    // MSG_NOSIGNAL does not apply to pipes; a core gone away must not kill the host.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Changes this thread's mask only; the process's handling of SIGPIPE stays as it is.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n;
    do {
        // This end is left blocking, so the call waits while the child leaves the pipe full.
        n = ::write(m_impl->fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) {
        // Take the pending SIGPIPE this write raised before unblocking.
        timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n == static_cast<ssize_t>(bytes.size());
}

// --- Spawning ----------------------------------------------------------------------------

std::variant<SpawnedProcess, SpawnFailure> spawnWithPipes(const std::string& executable,
                                                          const std::vector<std::string>& arguments) {
    // Both pairs own their descriptors, so each early return below closes whatever was opened by
    // then.
    PipeEnds out, in;
    int error = 0;
    if (!makePipe(out, error)) return SpawnFailure{SpawnFailure::Step::OutputPipe, error};
    if (!makePipe(in, error)) return SpawnFailure{SpawnFailure::Step::InputPipe, error};
    // The handshake polls; the read end must never block the reader.
    if (::fcntl(out.read.get(), F_SETFL, O_NONBLOCK) != 0)
        return SpawnFailure{SpawnFailure::Step::OutputPipeFlags, errno};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The copies made by dup2 lose the close-on-exec flag, which is why 0, 1 and 2 survive the
    // exec while the originals do not.
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    // Errors share the output pipe, so the reader gets both streams mixed in the order they were
    // written.
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDERR_FILENO);
    // Nothing else of the host reaches the core, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Own process group, default signal handling, nothing blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the child would inherit, for
    // example, a host's ignored SIGPIPE.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // 0 makes the child leader of a new group, so a Ctrl+C sent to the host's terminal group does
    // not reach it.
    posix_spawnattr_setpgroup(&attr, 0);
    // The three attributes set above have no effect without their flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // By convention the first argument is the program itself. The pointers refer to the caller's
    // strings, which outlive the spawn call.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // Returns the error number instead of setting errno, and does not search PATH.
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return SpawnFailure{SpawnFailure::Step::ProcessCreation, rc};

    SpawnedProcess spawned;
    spawned.process =
        std::make_shared<ChildProcess>(static_cast<ProcessId>(pid), std::make_unique<ChildProcess::Impl>());
    auto reader = std::make_unique<PipeReader::Impl>();
    // Only the read end moves on. If the host kept out.write open, the reader would never see
    // Closed.
    reader->fd = std::move(out.read);
    spawned.output = std::make_unique<PipeReader>(std::move(reader));
    auto writer = std::make_unique<PipeWriter::Impl>();
    writer->fd = std::move(in.write);
    spawned.input = std::make_unique<PipeWriter>(std::move(writer));
    // A text for the caller only: the child received the argument list itself, without quoting.
    spawned.commandLine = buildCommandLine(executable, arguments);
    // The child's ends (out.write, in.read) close here, in the host.
    return spawned;
}

// --- Process list ------------------------------------------------------------------------

ProcessListStatus listProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    DIR* dir = ::opendir("/proc");
    if (!dir) return ProcessListStatus::SnapshotFailed;
    bool any = false;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0) continue;
        // Plain reads: an ifstream per process was a quarter of the sweep's time, which every
        // start pays before its splash. The line's start (pid, comm, state, ppid) is all we read.
        char file[64];
        std::snprintf(file, sizeof file, "/proc/%s/stat", e->d_name);
        const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // gone meanwhile
        char buf[1024];
        const ssize_t got = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (got <= 0) continue;
        const std::string line(buf, static_cast<size_t>(got));
        // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos || close + 4 > line.size()) continue;
        ProcessEntry entry;
        entry.id = static_cast<ProcessId>(pid);
        entry.image = line.substr(open + 1, close - open - 1);
        entry.parentId = static_cast<ProcessId>(std::strtoul(line.c_str() + close + 4, nullptr, 10));
        char exe[4096];
        std::snprintf(file, sizeof file, "/proc/%s/exe", e->d_name);
        const ssize_t n = ::readlink(file, exe, sizeof exe - 1);
        if (n > 0) {
            std::string path(exe, static_cast<size_t>(n));
            const auto slash = path.rfind('/');
            entry.image = path.substr(slash + 1);
        }
        out.push_back(std::move(entry));
        any = true;
    }
    ::closedir(dir);
    return any ? ProcessListStatus::Ok : ProcessListStatus::FirstEntryFailed;
}

TerminateOutcome terminateProcessById(ProcessId id, unsigned) {
    // kill with 0 would signal the host's own process group.
    if (id == 0) return TerminateOutcome::NotOpened;
    if (::kill(static_cast<pid_t>(id), SIGKILL) == 0) return TerminateOutcome::Terminated;
    // An id that is gone and one the host may not signal are reported alike.
    return errno == ESRCH || errno == EPERM ? TerminateOutcome::NotOpened : TerminateOutcome::NotTerminated;
}

ProcessId currentProcessId() {
    return static_cast<ProcessId>(::getpid());
}

}  // namespace velunar::platform
