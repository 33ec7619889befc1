// The real velunar program, started as a process from a copy of the build's layout.
#include "tests/support/build_paths.h"
#include "tests/support/host_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace velunar::test;
using namespace std::chrono_literals;

namespace {

const QString kBuildOut = QString::fromStdString(buildpaths::outDir());

// A host folder with velunar, data/app.so, the assets and the stand-in core.
struct Layout {
    QTemporaryDir host;
    QTemporaryDir runtime;

    Layout() {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        QDir().mkpath(host.filePath("data/tressel_assets"));
        QDir().mkpath(host.filePath("core"));
        QFile::copy(kBuildOut + "/velunar", host.filePath("velunar"));
        // The app library and the engine library it shares with the program.
        for (const QFileInfo& lib : QDir(kBuildOut + "/data").entryInfoList({"*.so"}, QDir::Files))
            QFile::copy(lib.filePath(), host.filePath("data/" + lib.fileName()));
        QFile::copy(QString::fromStdString(devcorePath()), host.filePath("core/velunar-core"));
        // The splash and other assets are read in place.
        QFile::link(kBuildOut + "/data/tressel_assets/assets", host.filePath("data/tressel_assets/assets"));
    }

    QProcessEnvironment env() const {
        auto e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("XDG_RUNTIME_DIR", runtime.path());
        e.insert("HOME", runtime.path());  // keeps the program's preferences out of the real home
        // In the sanitizer build the whole GUI program is checked for memory errors; its
        // exit-time leak scan of system libraries would only blur what these tests look at.
        const QString asan = e.value("ASAN_OPTIONS");
        e.insert("ASAN_OPTIONS", asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + ":detect_leaks=0");
        return e;
    }

    std::unique_ptr<QProcess> start(const QStringList& args = {}) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env());
        p->setProgram(host.filePath("velunar"));
        p->setArguments(args);
        p->start();
        p->waitForStarted(5000);
        return p;
    }

    QString gateSocket() const { return runtime.path() + "/velunar/TRESSEL_RUNNER_WIN32_WINDOW-Velunar.sock"; }
};

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.kill();
    p.waitForFinished(5000);
}

}  // namespace

TEST(HostProgram, SecondStartHandsOverToTheFirstAndEndsWithZero) {
    Layout layout;
    auto first = layout.start();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(layout.gateSocket()); }, 20s))
        << first->readAllStandardError().toStdString();

    auto second = layout.start({"velunar://open?gid=7"});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The first instance's app writes its own lines too (its start-up disconnect, say).
    std::vector<std::string> conflicts;
    for (const auto& line : readLines(layout.host.filePath("vpn_log.txt").toStdString())) {
        if (line.find("single-instance conflict") != std::string::npos) conflicts.push_back(line);
    }
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_NE(conflicts[0].find("[WARN] single-instance conflict, gate=window, another instance running, exiting"),
              std::string::npos);
    const auto pending = readLines(layout.host.filePath("sentry_pending.log").toStdString());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0].find(R"("gate":"window")"), std::string::npos);
    // The first instance keeps running.
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST(HostProgram, LeftoverCoreAndWindowlessHostAreTerminatedAtStart) {
    Layout layout;
    // A leftover core and a leftover host image that never made a window.
    QTemporaryDir stale;
    QFile::copy(QString::fromStdString(devcorePath()), stale.filePath("velunar-core"));
    QFile::copy(QString::fromStdString(devcorePath()), stale.filePath("velunar"));
    QProcess core, host;
    core.start(stale.filePath("velunar-core"), {"--child"});
    host.start(stale.filePath("velunar"), {"--child"});
    ASSERT_TRUE(core.waitForStarted(5000));
    ASSERT_TRUE(host.waitForStarted(5000));

    auto program = layout.start();
    EXPECT_TRUE(core.waitForFinished(20000));
    EXPECT_TRUE(host.waitForFinished(20000));
    EXPECT_EQ(core.exitStatus(), QProcess::CrashExit);  // killed, not ended by itself
    EXPECT_EQ(program->state(), QProcess::Running);
    stop(*program);
    stop(core);
    stop(host);
}

TEST(HostProgram, MissingSplashPrintsTheFailureAndGoesOn) {
    Layout layout;
    QFile::remove(layout.host.filePath("data/tressel_assets/assets"));
    auto program = layout.start();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(layout.gateSocket()); }, 10s));
    program->waitForReadyRead(1000);
    const QString out = QString::fromUtf8(program->readAllStandardOutput());
    const QString err = QString::fromUtf8(program->readAllStandardError());
    EXPECT_TRUE(
        out.startsWith("Image Path: " + layout.host.path() + "/data/tressel_assets/assets/app/launch_image.jpg"))
        << out.toStdString();
    EXPECT_TRUE(err.contains("Failed to load splash image. Status: 10")) << err.toStdString();
    stop(*program);
}
