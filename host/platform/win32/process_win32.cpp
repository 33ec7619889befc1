/*
 * Starts child processes with their standard streams on anonymous pipes, then lets the host watch,
 * feed, read and end them. spawnWithPipes creates both pipes, launches the child and moves the
 * process handle and the host's pipe ends into ChildProcess, PipeReader and PipeWriter, which own
 * them from then on. ChildProcess guards its handle with a mutex, so that one thread may close it
 * while another polls or waits. Listing processes and ending one by id work on bare ids and need
 * no ChildProcess.
 */
#include "host/platform/process.h"

#include "host/platform/win32/win32_util.h"

#include <tlhelp32.h>

#include <vector>

namespace velunar::platform {

using win32::Handle;
using win32::narrow;
using win32::widen;

// --- ChildProcess ------------------------------------------------------------------------

struct ChildProcess::Impl {
    Handle process;
};

ChildProcess::ChildProcess(ProcessId id, std::unique_ptr<Impl> impl) : m_id(id), m_impl(std::move(impl)) {}
ChildProcess::~ChildProcess() = default;

// Sets exitCode only together with Exited; for Running and Unknown the caller's value stays as it
// was.
ChildProcess::State ChildProcess::poll(int& exitCode) {
    std::lock_guard lock(m_mutex);
    if (!m_impl->process) return State::Unknown;
    // The wait, not the exit code: a process may end with code 259 (STILL_ACTIVE).
    const DWORD w = ::WaitForSingleObject(m_impl->process.get(), 0);
    if (w == WAIT_TIMEOUT) return State::Running;
    DWORD code = 0;
    if (w != WAIT_OBJECT_0 || !::GetExitCodeProcess(m_impl->process.get(), &code)) return State::Unknown;
    // Codes above the int range turn negative: 0xC0000005, an access violation, becomes
    // -1073741819.
    exitCode = static_cast<int>(code);
    return State::Exited;
}

// False means the time ran out, the handle was already closed or it could not be duplicated, so it
// does not prove that the process still runs. The mutex is released before the wait, which keeps
// poll, terminate and close usable from other threads meanwhile.
bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
    Handle own;
    {
        std::lock_guard lock(m_mutex);
        if (!m_impl->process) return false;
        // A handle of our own, so a close() meanwhile cannot pull it away during the wait.
        if (!::DuplicateHandle(::GetCurrentProcess(), m_impl->process.get(), ::GetCurrentProcess(), own.out(),
                               SYNCHRONIZE, FALSE, 0))
            return false;
    }
    return ::WaitForSingleObject(own.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

bool ChildProcess::terminate(unsigned code) {
    std::lock_guard lock(m_mutex);
    // TerminateProcess only begins the ending; a caller that needs the process gone has to wait
    // for it afterwards.
    return m_impl->process && ::TerminateProcess(m_impl->process.get(), code);
}

// Afterwards poll gives Unknown, and waitFor and terminate give false. While a handle is open
// Windows does not reuse the process id; once the last one closes, the number may belong to
// another process.
void ChildProcess::close() {
    std::lock_guard lock(m_mutex);
    m_impl->process.reset();
}

bool ChildProcess::isOpen() const {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_impl->process);
}

// --- Pipes -------------------------------------------------------------------------------

struct PipeReader::Impl {
    Handle read;
};
PipeReader::PipeReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeReader::~PipeReader() = default;

// Sleeps at most once for the given wait, and returns as soon as either peek finds data. Data that
// arrives during the sleep is noticed only when the sleep ends.
PipeReader::Result PipeReader::read(char* buffer, size_t capacity, std::chrono::milliseconds wait) {
    // Anonymous pipes cannot be waited on; peek, and on "no data" sleep once and peek again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD available = 0;
        if (!::PeekNamedPipe(m_impl->read.get(), nullptr, 0, nullptr, &available, nullptr)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_BROKEN_PIPE) return {Status::Closed, 0, 0};
            // ERROR_NO_DATA counts as an empty pipe: available is still 0, so the loop goes on to
            // the sleep or to NoData.
            if (e != ERROR_NO_DATA) return {Status::Failed, 0, static_cast<int>(e)};
        }
        if (available > 0) {
            DWORD n = 0;
            // Asking for no more than is already there keeps ReadFile from blocking. With a
            // capacity of 4095 and 10000 bytes available, 4095 are read and 5905 stay for later
            // calls.
            const DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, available));
            if (!::ReadFile(m_impl->read.get(), buffer, want, &n, nullptr)) {
                const DWORD e = ::GetLastError();
                if (e == ERROR_BROKEN_PIPE) return {Status::Closed, 0, 0};
                return {Status::Failed, 0, static_cast<int>(e)};
            }
            return {Status::Data, n, 0};
        }
        if (attempt == 0) ::Sleep(static_cast<DWORD>(wait.count()));
    }
    return {Status::NoData, 0, 0};
}

struct PipeWriter::Impl {
    Handle write;
};
PipeWriter::PipeWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PipeWriter::~PipeWriter() = default;

bool PipeWriter::writeAll(std::string_view bytes) {
    DWORD n = 0;
    // Blocks while the pipe is full, until the child reads. A short write counts as failure,
    // although part of the bytes may have reached the child.
    return ::WriteFile(m_impl->write.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)
           && n == bytes.size();
}

// --- Spawning ----------------------------------------------------------------------------

std::variant<SpawnedProcess, SpawnFailure> spawnWithPipes(const std::string& executable,
                                                          const std::vector<std::string>& arguments) {
    // Makes both ends of each pipe inheritable; the host's own ends lose that flag again below. A
    // child holding a copy of inWrite would never see its input end. An early return closes
    // whatever was opened, through the Handle destructors.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle outRead, outWrite, inRead, inWrite;
    if (!::CreatePipe(outRead.out(), outWrite.out(), &sa, 0))
        return SpawnFailure{SpawnFailure::Step::OutputPipe, static_cast<int>(::GetLastError())};
    if (!::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0))
        return SpawnFailure{SpawnFailure::Step::OutputPipeFlags, static_cast<int>(::GetLastError())};
    if (!::CreatePipe(inRead.out(), inWrite.out(), &sa, 0)
        || !::SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0))
        return SpawnFailure{SpawnFailure::Step::InputPipe, static_cast<int>(::GetLastError())};

    // Only the three pipe ends go to the core: any other inheritable handle of the host (its
    // own output, pipes of other children) would otherwise live on in the core's tree.
    HANDLE inherit[] = {inRead.get(), outWrite.get()};
    // The first call is expected to fail: it only reports how many bytes a list with one attribute
    // needs.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    // The list stores a pointer to inherit, not a copy, so the array must live until the list is
    // deleted.
    const bool haveList = ::InitializeProcThreadAttributeList(list, 1, 0, &listSize)
                          && ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                         sizeof inherit, nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = inRead.get();
    si.StartupInfo.hStdOutput = outWrite.get();
    // Errors share the output pipe, so the one reader receives both streams.
    si.StartupInfo.hStdError = outWrite.get();
    if (haveList) si.lpAttributeList = list;
    PROCESS_INFORMATION pi{};
    const std::string commandLine = buildCommandLine(executable, arguments);
    // CreateProcessW may write into its command line, which therefore has to be a writable buffer.
    std::wstring mutableLine = widen(commandLine);
    // The extended flag tells CreateProcessW to look for an attribute list, so it is set only when
    // there is one.
    const DWORD flags = CREATE_NO_WINDOW | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL created = ::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                          &si.StartupInfo, &pi);
    // Taken before the list is deleted, since a later call may overwrite the thread's last error.
    const DWORD createError = ::GetLastError();
    if (haveList) ::DeleteProcThreadAttributeList(list);
    if (!created) return SpawnFailure{SpawnFailure::Step::ProcessCreation, static_cast<int>(createError)};
    ::CloseHandle(pi.hThread);

    SpawnedProcess spawned;
    auto impl = std::make_unique<ChildProcess::Impl>();
    impl->process = Handle(pi.hProcess);
    spawned.process = std::make_shared<ChildProcess>(static_cast<ProcessId>(pi.dwProcessId), std::move(impl));
    auto reader = std::make_unique<PipeReader::Impl>();
    // The moved handles outlive this function, while outWrite and inRead stay behind in their
    // locals. If the host kept outWrite open, the reader would never get Closed after the child
    // exits.
    reader->read = std::move(outRead);
    spawned.output = std::make_unique<PipeReader>(std::move(reader));
    auto writer = std::make_unique<PipeWriter::Impl>();
    writer->write = std::move(inWrite);
    spawned.input = std::make_unique<PipeWriter>(std::move(writer));
    spawned.commandLine = commandLine;
    // The child's ends (outWrite, inRead) close here, in the host.
    return spawned;
}

// --- Process list ------------------------------------------------------------------------

ProcessListStatus listProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ProcessListStatus::SnapshotFailed;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in first.
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry)) return ProcessListStatus::FirstEntryFailed;
    do {
        // The parent id is the one recorded at creation; that parent may have ended and its id may
        // have been reused.
        out.push_back({static_cast<ProcessId>(entry.th32ProcessID), static_cast<ProcessId>(entry.th32ParentProcessID),
                       narrow(entry.szExeFile)});
    } while (::Process32NextW(snapshot.get(), &entry));
    return ProcessListStatus::Ok;
}

TerminateOutcome terminateProcessById(ProcessId id, unsigned exitCode) {
    Handle h(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id)));
    // Covers an id that no longer exists as well as a process that this one may not open.
    if (!h) return TerminateOutcome::NotOpened;
    return ::TerminateProcess(h.get(), exitCode) ? TerminateOutcome::Terminated : TerminateOutcome::NotTerminated;
}

ProcessId currentProcessId() {
    return static_cast<ProcessId>(::GetCurrentProcessId());
}

}  // namespace velunar::platform
