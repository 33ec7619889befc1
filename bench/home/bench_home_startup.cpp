// From main() to the first frame, and the peak memory once idle, of the client with 1,000
// stored nodes, against a bare Qt window, in the same run. Each measurement is a fresh
// process of this program:
//   bench_home_startup [rounds]            runs both kinds in turn and prints the medians
//   bench_home_startup --child client DIR  the host's start-up with the real app library
//   bench_home_startup --child bare DIR    one plain window
//   bench_home_startup --prepare DIR       lays out DIR (home with 1,000 stored nodes, program
//                                          folder) for a profiler run of one child by hand
// With VELUNAR_BENCH_STOP_AT_FIRST_FRAME=1 a child ends at its first frame, so a profiler
// (callgrind, massif) sees exactly start-up; bench/profile_startup drives both.
// The client's home is a temp folder, so its node database and preferences are its own.
// Goals: first frame at most 1.5x, idle peak memory at most 1.3x the bare window's.
#include "app/app_utils/storage/app_storage.h"
#include "bench_home_support.h"
#include "host/startup/host_startup.h"
#include "host/startup/host_wiring.h"
#include "tests/support/build_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

using namespace benchhome;

namespace {

const Clock::time_point g_start = Clock::now();  // as close to main() as a static gets
constexpr int kIdleMs = 2000;

void printResidentByMapping();
void report(const char* kind, double firstFrame, double ready);
bool stopAtFirstFrame();

// Notes the first paint of a widget with the given object name. In a profiler run the
// process ends right there, the first name's paint being the first frame: nothing after
// it (post-frame work, shutdown) is counted.
class FirstPaint final : public QObject {
public:
    FirstPaint(const char* kind, QStringList names) : m_kind(kind), m_names(std::move(names)) {}
    std::map<QString, double> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const QString name = watched->objectName();
            if (m_names.contains(name) && !seen.count(name)) {
                seen[name] = msSince(g_start);
                if (stopAtFirstFrame() && name == m_names.first()) {
                    report(m_kind, seen[name], seen[name]);
                    std::_Exit(0);
                }
            }
        }
        return false;
    }

private:
    const char* m_kind;
    QStringList m_names;
};

void report(const char* kind, double firstFrame, double ready) {
    std::printf("%s first_frame_ms=%.2f ready_ms=%.2f peak_kb=%ld rss_kb=%ld anon_kb=%ld file_kb=%ld\n", kind,
                firstFrame, ready, procStatusKb("VmHWM:"), procStatusKb("VmRSS:"), procStatusKb("RssAnon:"),
                procStatusKb("RssFile:"));
    std::fflush(stdout);
    printResidentByMapping();
}

// With VELUNAR_BENCH_SMAPS=1: what is resident, by mapping (file or anonymous), largest first.
void printResidentByMapping() {
    if (qEnvironmentVariableIntValue("VELUNAR_BENCH_SMAPS") != 1) return;
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly)) return;
    std::map<QByteArray, long> kb;
    QByteArray current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':')) {
            current = parts.size() >= 6 ? parts[5] : QByteArrayLiteral("[anonymous]");
        } else if (parts.size() >= 2 && parts[0] == "Rss:") {
            kb[current] += parts[1].toLong();
        }
    }
    std::vector<std::pair<long, QByteArray>> sorted;
    for (const auto& [name, size] : kb) sorted.emplace_back(size, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 30; ++i)
        std::fprintf(stderr, "resident %6ld kB %s\n", sorted[i].first, sorted[i].second.constData());
}

// Profiler runs end at the first frame instead of idling.
bool stopAtFirstFrame() {
    return qEnvironmentVariableIntValue("VELUNAR_BENCH_STOP_AT_FIRST_FRAME") == 1;
}

int runBare(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint paints("bare", {QStringLiteral("bare")});
    app.installEventFilter(&paints);
    QWidget window;
    window.setObjectName(QStringLiteral("bare"));
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Velunar")));
    window.resize(1000, 700);
    window.show();
    QTimer poll;
    poll.start(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!paints.seen.count(QStringLiteral("bare"))) return;
        poll.stop();
        QTimer::singleShot(kIdleMs, [&] {
            const double t = paints.seen[QStringLiteral("bare")];
            report("bare", t, t);
            app.quit();
        });
    });
    return app.exec();
}

int runClient(int argc, char** argv, const QString& hostFolder) {
    // As velunar starts: the font configuration from main() on, the app library while its
    // splash stands (here there is no splash, so from main() on too).
    velunar::FontWarmup fonts;
    velunar::LibraryPreload appLibrary;
    appLibrary.start(velunar::HostStartup::appLibraryPath(hostFolder));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The home screen drawn at all, and its country groups drawn.
    FirstPaint paints("client", {QStringLiteral("homeView"), QStringLiteral("countryGroup")});
    app.installEventFilter(&paints);

    velunar::HostOptions options;
    options.hostFolder = hostFolder;
    options.runtimeFolder = QDir(hostFolder).filePath(QStringLiteral("../run"));
    options.splashMs = 0;
    options.fontWarmup = &fonts;
    velunar::installHostPlatform(options);
    options.sweepProcesses = {};  // leave the machine's processes alone
    velunar::HostStartup startup(std::move(options));
    if (startup.passGates()) return 2;
    if (!startup.createMainWindow()) return 1;

    QTimer poll;
    poll.start(5);
    QTimer::singleShot(30000, [&] {
        std::fprintf(stderr, "client: no home screen with nodes within 30 s\n");
        app.exit(3);
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!paints.seen.count(QStringLiteral("homeView")) || !paints.seen.count(QStringLiteral("countryGroup")))
            return;
        poll.stop();
        QTimer::singleShot(kIdleMs, [&] {
            report("client", paints.seen[QStringLiteral("homeView")], paints.seen[QStringLiteral("countryGroup")]);
            app.quit();
        });
    });
    return app.exec();
}

struct Sample {
    double firstFrame = 0;
    double ready = 0;
    double peakKb = 0;
};

std::optional<Sample> spawn(const QString& kind, const QString& home, const QString& hostFolder) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/xdg-run"));
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind, hostFolder});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s child failed (%d): %s\n", qPrintable(kind), p.exitCode(),
                     p.readAllStandardError().right(2000).constData());
        return std::nullopt;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kind.toLatin1() + ' ')) continue;
        Sample s;
        for (const QByteArray& field : line.split(' ')) {
            const auto kv = field.split('=');
            if (kv.size() != 2) continue;
            if (kv[0] == "first_frame_ms") s.firstFrame = kv[1].toDouble();
            if (kv[0] == "ready_ms") s.ready = kv[1].toDouble();
            if (kv[0] == "peak_kb") s.peakKb = kv[1].toDouble();
        }
        return s;
    }
    return std::nullopt;
}

// A home with 1,000 stored nodes, as a refresh would have left them, and a program folder
// laid out as the build lays it out (the app library and its assets, the stand-in core).
void layOut(const QString& root) {
    const QDir dir(root);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString hostFolder = dir.filePath(QStringLiteral("host"));
    QDir().mkpath(home + QStringLiteral("/Documents/DB"));
    QDir().mkpath(home + QStringLiteral("/xdg-run"));
    ::chmod(QFile::encodeName(home + QStringLiteral("/xdg-run")).constData(), 0700);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("run"))).constData(), 0700);
    QDir().mkpath(hostFolder + QStringLiteral("/core"));
    QFile::link(QString::fromStdString(buildpaths::outDir() + "/data"), hostFolder + QStringLiteral("/data"));
    QFile::copy(QString::fromStdString(buildpaths::devcoreBin()), hostFolder + QStringLiteral("/core/velunar-core"));
    QFile::remove(home + QStringLiteral("/Documents/DB/velunar.db"));
    run(AppStorage::instance().open(home + QStringLiteral("/Documents/DB/velunar.db")));
    run(AppStorage::instance().saveNodes(makeNodes(1000, 60)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        if (QByteArray(argv[2]) == "bare") return runBare(argc, argv);
        return runClient(argc, argv, QString::fromLocal8Bit(argv[3]));
    }

    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--prepare") {
        const QString root = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
        layOut(root);
        // What a child needs, as shell lines.
        std::printf(
            "export HOME=%1$s/home XDG_CONFIG_HOME=%1$s/home/.config XDG_DATA_HOME=%1$s/home/.local/share "
            "XDG_CACHE_HOME=%1$s/home/.cache XDG_RUNTIME_DIR=%1$s/home/xdg-run "
            "XDG_DOCUMENTS_DIR=%1$s/home/Documents QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}\n"
            "host=%1$s/host\n",
            qPrintable(root));
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    layOut(dir.path());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString hostFolder = dir.filePath(QStringLiteral("host"));

    std::vector<double> clientFrame, clientReady, clientPeak, bareFrame, barePeak;
    for (int i = 0; i < rounds + 1; ++i) {
        // Alternate the order so neither always runs on a warmer cache.
        std::optional<Sample> c, b;
        if (i % 2 == 0) {
            c = spawn(QStringLiteral("client"), home, hostFolder);
            b = spawn(QStringLiteral("bare"), home, hostFolder);
        } else {
            b = spawn(QStringLiteral("bare"), home, hostFolder);
            c = spawn(QStringLiteral("client"), home, hostFolder);
        }
        if (!c || !b) return 1;
        if (i == 0) continue;  // warm-up
        clientFrame.push_back(c->firstFrame);
        clientReady.push_back(c->ready);
        clientPeak.push_back(c->peakKb);
        bareFrame.push_back(b->firstFrame);
        barePeak.push_back(b->peakKb);
    }
    const double cf = median(clientFrame), bf = median(bareFrame);
    const double cp = median(clientPeak), bp = median(barePeak);
    std::printf("rounds %d, client with 1000 stored nodes against a bare Qt window\n", rounds);
    std::printf(
        "main() -> first frame: client %.1f ms (country groups drawn at %.1f ms), bare %.1f ms: %.2fx "
        "(goal at most 1.5x: %s)\n",
        cf, median(clientReady), bf, cf / bf, cf <= 1.5 * bf ? "met" : "missed");
    std::printf("idle peak memory: client %.1f MiB, bare %.1f MiB: %.2fx (goal at most 1.3x: %s)\n", cp / 1024,
                bp / 1024, cp / bp, cp <= 1.3 * bp ? "met" : "missed");
    return 0;
}
