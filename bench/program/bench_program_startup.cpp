// The whole program as a user starts it: the real velunar from a program folder (the
// executable, data/ and core/) on a virtual X screen, from the start of the process to its
// main window being mapped, less the splash's fixed 3 s, and its peak memory once idle with
// 1,000 stored nodes; against a bare Qt window started the same way in the same run.
//   bench_program_startup [rounds]
// Needs Xvfb. This process stays connected to the virtual screen for the whole series (an
// X server resets when its last client leaves, which would distort every next start) and
// watches the screen's top-level windows being mapped. As root each program runs in a
// process and network namespace of its own, so the program's sweep of stale processes and
// its backend calls never reach anything else on the machine.
// Goals: start -> mapped at most 1.5x, idle peak memory at most 1.3x the bare window's.
#include "app/app_utils/storage/app_storage.h"
#include "bench_home_support.h"
#include "tests/support/build_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace benchhome;

namespace {

constexpr int kSplashMs = 3000;  // the host's fixed splash time
constexpr int kIdleMs = 2000;
constexpr int kMapLimitMs = 30000;

struct Sample {
    double mappedMs = 0;
    double firstMapMs = 0;  // the first top-level window of any title: velunar's splash
    double peakKb = 0;
};

// The virtual screen and this process's connection to it.
class Screen {
public:
    ~Screen() {
        if (m_conn) xcb_disconnect(m_conn);
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }

    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        m_server = ::fork();
        if (m_server == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        m_conn = xcb_connect(m_display.c_str(), nullptr);
        if (!m_conn || xcb_connection_has_error(m_conn)) return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        xcb_flush(m_conn);
        return true;
    }

    const std::string& display() const { return m_display; }

    // Waits until a top-level window whose title starts with `prefix` is mapped; false when
    // the limit passes or the process `pid` ends first. `firstMap` is when the first window
    // of any title was mapped.
    bool waitForMap(const std::string& prefix, pid_t pid, Clock::time_point limit, Clock::time_point* firstMap) {
        bool anyMapped = false;
        while (Clock::now() < limit) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
                std::free(e);
                if (mapped && !anyMapped) {
                    anyMapped = true;
                    *firstMap = Clock::now();
                }
                if (mapped && title(w).rfind(prefix, 0) == 0) return true;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&p, 1, 2);
        }
        return false;
    }

    // Keeps the event queue short while a program idles.
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) std::free(e);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(m_conn, cookie, nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    }

    std::string property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        auto cookie = xcb_get_property(m_conn, 0, w, name, type, 0, 256);
        xcb_get_property_reply_t* r = xcb_get_property_reply(m_conn, cookie, nullptr);
        std::string out;
        if (r) {
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
            std::free(r);
        }
        return out;
    }

    std::string title(xcb_window_t w) {
        std::string t = property(w, m_netWmName, m_utf8);
        return t.empty() ? property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : t;
    }

    pid_t m_server = -1;
    std::string m_display;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
};

bool canIsolate() {
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty();
}

// The program's own process: the child of `unshare` when isolated, else `pid` itself.
pid_t programPid(pid_t pid, bool isolated) {
    if (!isolated) return pid;
    for (int i = 0; i < 200; ++i) {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly)) {
            const QByteArray first = children.readAll().trimmed().split(' ').value(0);
            if (!first.isEmpty()) return pid_t(first.toInt());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pid;
}

long peakKb(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

std::optional<Sample> runOnce(Screen& screen, const QString& exe, const QString& home, const std::string& titlePrefix,
                              int lessMs, bool isolated) {
    std::vector<std::string> env = {
        "DISPLAY=" + screen.display(),
        "QT_QPA_PLATFORM=xcb",
        "HOME=" + home.toStdString(),
        "XDG_CONFIG_HOME=" + (home + QStringLiteral("/.config")).toStdString(),
        "XDG_DATA_HOME=" + (home + QStringLiteral("/.local/share")).toStdString(),
        "XDG_CACHE_HOME=" + (home + QStringLiteral("/.cache")).toStdString(),
        "XDG_RUNTIME_DIR=" + (home + QStringLiteral("/xdg-run")).toStdString(),
        "XDG_DOCUMENTS_DIR=" + (home + QStringLiteral("/Documents")).toStdString(),
        // No session bus: nothing to wait for, and no bus launched through the X server.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
        "PATH=/usr/bin:/bin",
    };
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = exe.toStdString();
    std::vector<std::string> args;
    if (isolated) args = {"unshare", "--pid", "--fork", "--mount-proc", "--net", "--kill-child", "--"};
    args.push_back(program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string workDir = QFileInfo(exe).absolutePath().toStdString();

    screen.drain();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(workDir.c_str()) != 0) std::_Exit(126);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        std::_Exit(127);
    }
    std::optional<Sample> out;
    Clock::time_point firstMap;
    if (screen.waitForMap(titlePrefix, pid, start + std::chrono::milliseconds(kMapLimitMs), &firstMap)) {
        Sample s;
        s.mappedMs = msSince(start) - lessMs;
        s.firstMapMs = std::chrono::duration<double, std::milli>(firstMap - start).count();
        const pid_t target = programPid(pid, isolated);
        const auto idleUntil = Clock::now() + std::chrono::milliseconds(kIdleMs);
        while (Clock::now() < idleUntil) {
            screen.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        s.peakKb = double(peakKb(target));
        if (s.peakKb > 0) out = s;
        if (target != pid) ::kill(target, SIGKILL);
    } else {
        std::fprintf(stderr, "%s: no window titled \"%s...\" within %d s\n", program.c_str(), titlePrefix.c_str(),
                     kMapLimitMs / 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return out;
}

bool copyExecutable(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    Screen screen;
    if (!screen.start()) {
        std::fprintf(stderr, "no virtual screen (is Xvfb installed?)\n");
        return 1;
    }

    // Two program folders laid out as the build lays out the program, and one home.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString bare = dir.filePath(QStringLiteral("bare"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(program + QStringLiteral("/core"));
    QDir().mkpath(bare);
    QDir().mkpath(home + QStringLiteral("/Documents/DB"));
    QDir().mkpath(home + QStringLiteral("/xdg-run"));
    ::chmod(QFile::encodeName(home + QStringLiteral("/xdg-run")).constData(), 0700);
    const QString out = QString::fromStdString(buildpaths::outDir());
    if (!copyExecutable(out + QStringLiteral("/velunar"), program + QStringLiteral("/velunar"))
        || !QFile::link(out + QStringLiteral("/data"), program + QStringLiteral("/data"))
        || !copyExecutable(out + QStringLiteral("/core/velunar-core"), program + QStringLiteral("/core/velunar-core"))
        || !copyExecutable(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_window"),
                           bare + QStringLiteral("/bare"))) {
        std::fprintf(stderr, "could not lay out the program folders from %s\n", qPrintable(out));
        return 1;
    }

    // 1,000 stored nodes, as a refresh would have left them.
    run(AppStorage::instance().open(home + QStringLiteral("/Documents/DB/velunar.db")));
    run(AppStorage::instance().saveNodes(makeNodes(1000, 60)));

    const bool isolated = canIsolate();
    if (!isolated) std::fprintf(stderr, "not root or no unshare: programs run without namespaces of their own\n");

    std::vector<double> clientMapped, clientSplash, clientPeak, bareMapped, barePeak;
    for (int i = 0; i < rounds + 1; ++i) {
        std::optional<Sample> c, b;
        auto client = [&] {
            c = runOnce(screen, program + QStringLiteral("/velunar"), home, "Velunar", kSplashMs, isolated);
        };
        auto plain = [&] { b = runOnce(screen, bare + QStringLiteral("/bare"), home, "Bare", 0, isolated); };
        // Alternate the order so neither always runs on a warmer cache.
        if (i % 2 == 0) {
            client();
            plain();
        } else {
            plain();
            client();
        }
        if (!c || !b) return 1;
        if (i == 0) continue;  // warm-up
        clientMapped.push_back(c->mappedMs);
        clientSplash.push_back(c->firstMapMs);
        clientPeak.push_back(c->peakKb);
        bareMapped.push_back(b->mappedMs);
        barePeak.push_back(b->peakKb);
    }
    const double cm = median(clientMapped), bm = median(bareMapped);
    const double cp = median(clientPeak), bp = median(barePeak);
    std::printf("rounds %d, velunar from a program folder with 1000 stored nodes against a bare Qt window%s\n", rounds,
                isolated ? " (each in its own namespaces)" : "");
    std::printf(
        "start -> main window mapped, less the %d ms splash: velunar %.1f ms, bare %.1f ms: %.2fx "
        "(goal at most 1.5x: %s)\n",
        kSplashMs, cm, bm, cm / bm, cm <= 1.5 * bm ? "met" : "missed");
    // Where velunar's part lies: before its splash is up, or after the splash's time.
    const double splash = median(clientSplash);
    std::printf("  velunar: start -> splash mapped %.1f ms, then %.1f ms after the splash's %d ms\n", splash,
                cm - splash, kSplashMs);
    std::printf("idle peak memory: velunar %.1f MiB, bare %.1f MiB: %.2fx (goal at most 1.3x: %s)\n", cp / 1024,
                bp / 1024, cp / bp, cp <= 1.3 * bp ? "met" : "missed");
    return 0;
}
