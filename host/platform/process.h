#pragma once
// Child processes with pipes on their standard streams, and the process list.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velunar::platform {

using ProcessId = uint32_t;

// Owns the system's handle on one child process. Thread-safe: a monitor may poll while the
// session closes it; after close() the status can no longer be read.
class ChildProcess final {
public:
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId id() const { return m_id; }

    enum class State { Running, Exited, Unknown };
    // Non-blocking. `exitCode` is set for Exited.
    State poll(int& exitCode);

    // Waits up to `limit` for the process to end; true when it has.
    bool waitFor(std::chrono::milliseconds limit);

    // Ends the process at once (exit code `code` on Windows, SIGKILL on POSIX).
    bool terminate(unsigned code);

    // Gives up the handle; the process itself keeps running if it still does.
    void close();
    bool isOpen() const;

    struct Impl;
    explicit ChildProcess(ProcessId id, std::unique_ptr<Impl> impl);

private:
    const ProcessId m_id;
    mutable std::mutex m_mutex;
    std::unique_ptr<Impl> m_impl;
};

// The host's read end of a child's output.
class PipeReader final {
public:
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    enum class Status { Data, NoData, Closed, Failed };
    struct Result {
        Status status = Status::Failed;
        size_t bytes = 0;
        int error = 0;
    };
    // Waits at most `wait` for bytes; NoData when none came ("no data" on Windows pipes).
    Result read(char* buffer, size_t capacity, std::chrono::milliseconds wait);

    struct Impl;
    explicit PipeReader(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

// The host's write end of a child's input.
class PipeWriter final {
public:
    ~PipeWriter();
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // One write of every byte; false when it failed or came up short.
    bool writeAll(std::string_view bytes);

    struct Impl;
    explicit PipeWriter(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

struct SpawnedProcess {
    std::shared_ptr<ChildProcess> process;
    std::unique_ptr<PipeReader> output;  // the child's stdout and stderr
    std::unique_ptr<PipeWriter> input;   // the child's stdin
    std::string commandLine;
};

struct SpawnFailure {
    enum class Step {
        OutputPipe,       // creating the output pipe
        OutputPipeFlags,  // keeping the host's read end out of the child
        InputPipe,        // creating the input pipe (or its flags)
        ProcessCreation,
    };
    Step step = Step::ProcessCreation;
    int error = 0;
};

// Starts `executable` with `arguments` (not including the program itself), stdin from a new
// pipe, stdout and stderr into another, hidden and without a console window, inheriting the
// host's environment and current directory. On POSIX the child gets its own process group.
std::variant<SpawnedProcess, SpawnFailure> spawnWithPipes(const std::string& executable,
                                                          const std::vector<std::string>& arguments);

// One line of the Windows command line for the same program and arguments: the program in
// double quotes, then each argument, quoted only when it needs quoting.
std::string buildCommandLine(const std::string& executable, const std::vector<std::string>& arguments);
std::string quoteArgument(const std::string& argument);

// --- The system's process list -----------------------------------------------------------

struct ProcessEntry {
    ProcessId id = 0;
    ProcessId parentId = 0;
    std::string image;  // file name of the executable
};

enum class ProcessListStatus { Ok, SnapshotFailed, FirstEntryFailed };
ProcessListStatus listProcesses(std::vector<ProcessEntry>& out);

enum class TerminateOutcome { Terminated, NotTerminated, NotOpened };
// Opens the process by id and ends it with `exitCode`; NotOpened when it cannot be opened.
TerminateOutcome terminateProcessById(ProcessId id, unsigned exitCode);

ProcessId currentProcessId();

}  // namespace velunar::platform
