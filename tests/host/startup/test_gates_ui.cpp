#include "host/startup/host_startup.h"
#include "host/startup/instance_gate.h"
#include "host/startup/splash_math.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velunar;

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Fixture {
    QTemporaryDir hostFolder;
    QTemporaryDir runtime;
    QStringList boxes;

    Fixture() { ::chmod(QFile::encodeName(runtime.path()).constData(), 0700); }

    // The message box callback keeps a pointer to this fixture, so the fixture must outlive every
    // HostStartup built from these options.
    HostOptions options(QStringList args = {}) {
        HostOptions o;
        o.hostFolder = hostFolder.path();
        o.runtimeFolder = runtime.path();
        o.arguments = std::move(args);
        o.showMessageBox = [this](const QString& title, const QString& text) { boxes << title + "|" + text; };
        return o;
    }
};

}  // namespace

TEST(MutexGate, SecondHolderIsTurnedAway) {
    QTemporaryDir dir;
    MutexGate first(mutexGateLockPath(dir.path()));
    MutexGate second(mutexGateLockPath(dir.path()));
    EXPECT_EQ(first.acquire(), MutexGate::Result::Acquired);
    EXPECT_EQ(second.acquire(), MutexGate::Result::HeldByAnother);
    MutexGate nowhere("/nonexistent/folder/lock");
    EXPECT_EQ(nowhere.acquire(), MutexGate::Result::Unavailable);
}

// Whoever else is on the machine must not reach the gate: in a folder only we can enter the
// socket is left as bound; in a folder others can enter, the socket itself is ours only.
TEST(WindowGate, OnlyThisUserReachesTheSocketInAPrivateOrASharedFolder) {
    struct Case {
        const char* name;
        mode_t folderMode;
    };
    // No umask to hide an open socket behind.
    struct NoUmask {
        mode_t before = ::umask(0);
        ~NoUmask() { ::umask(before); }
    } noUmask;
    for (const Case c : {Case{"private folder", 0700}, Case{"shared folder", 0755}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folderMode), 0);
        WindowGateServer server(windowGateSocketPath(dir.path()));
        ASSERT_TRUE(server.listen());
        struct stat folder {}, socket {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &folder), 0);
        ASSERT_EQ(::stat(QFile::encodeName(server.socketPath()).constData(), &socket), 0);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        const bool othersEnterFolder = (folder.st_mode & 011) != 0;
        const bool othersWriteSocket = (socket.st_mode & 022) != 0;
        EXPECT_FALSE(othersEnterFolder && othersWriteSocket);
        // Nothing left beside the socket (no temporary folder).
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(server.socketPath()).fileName()});

        std::optional<GateAnswer> answer;
        QThread* knocker = QThread::create([&] { answer = knockOnWindowGate(server.socketPath(), std::nullopt); });
        QSignalSpy shows(&server, &WindowGateServer::showRequested);
        knocker->start();
        QTRY_VERIFY_WITH_TIMEOUT(knocker->isFinished(), 5000);
        delete knocker;
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->pid, QCoreApplication::applicationPid());
        QTRY_COMPARE_WITH_TIMEOUT(shows.count(), 1, 3000);
    }
}

TEST(HostStartup, SecondStartBeforeTheWindowMeetsTheMutexGate) {
    Fixture f;
    // This host stays in scope to the end of the test, so its lock is still held when the second
    // one tries the gates.
    HostStartup first(f.options());
    ASSERT_FALSE(first.passGates().has_value());

    HostStartup second(f.options());
    EXPECT_EQ(second.passGates(), std::optional<int>(0));
    ASSERT_EQ(f.boxes.size(), 1);
    EXPECT_EQ(f.boxes[0],
              QString::fromUtf8("Velunar|Velunar 已经在运行。\n请在系统托盘中打开，或完全退出后再重新启动。"));
    const QString pending = readAll(f.hostFolder.filePath("sentry_pending.log"));
    EXPECT_TRUE(pending.contains("\"gate\":\"mutex\"")) << pending.toStdString();
    EXPECT_TRUE(
        readAll(f.hostFolder.filePath("vpn_log.txt")).contains("gate=mutex, another instance running, exiting\r\n"));
}

TEST(HostStartup, SecondStartWithAWindowHandsOverTheLinkAndShowsIt) {
    Fixture f;
    // The running instance's gate (its window exists, even hidden).
    WindowGateServer server(windowGateSocketPath(f.runtime.path()));
    ASSERT_TRUE(server.listen());
    QSignalSpy links(&server, &WindowGateServer::linkReceived);
    QSignalSpy shows(&server, &WindowGateServer::showRequested);

    // The knock blocks, so the second instance runs on its own thread like its own process.
    std::optional<int> code;
    // The lambda works on this test's locals by reference, so they must outlive the thread; code
    // is read only once the thread has finished.
    QThread* knocker = QThread::create([&] {
        HostStartup second(f.options({"velunar://open?token=abc&action=trial"}));
        code = second.passGates();
    });
    knocker->start();
    QTRY_VERIFY_WITH_TIMEOUT(knocker->isFinished(), 5000);
    delete knocker;
    EXPECT_EQ(code, std::optional<int>(0));
    QTRY_COMPARE_WITH_TIMEOUT(shows.count(), 1, 3000);
    // Only the show request is waited for; the link is checked right after it, so it must have
    // arrived by then.
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QString("velunar://open?token=abc&action=trial"));
    EXPECT_TRUE(f.boxes.isEmpty());
    const QString log = readAll(f.hostFolder.filePath("vpn_log.txt"));
    EXPECT_EQ(log.count("\r\n"), 1);
    EXPECT_TRUE(log.contains("gate=window"));
}

TEST(HostStartup, MissingSplashImageGoesOnAtOnce) {
    Fixture f;
    HostStartup startup(f.options());
    bool next = false;
    testing::internal::CaptureStderr();
    // No event loop runs between this call and the check of next, so the callback must be run
    // inside the call itself.
    startup.showSplashThen([&] { next = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(next);  // no 3-second wait
    EXPECT_EQ(err, "Failed to load splash image. Status: 10\n");
}

struct SplashCase {
    double timesTheSplash;  // the picture's height against the splash's 0.7 of the screen
    QColor colour;
};

class SplashPicture : public ::testing::TestWithParam<SplashCase> {};

TEST_P(SplashPicture, IsDrawnEdgeToEdgeAtTheSplashSize) {
    const SplashCase c = GetParam();
    const int screenHeight = QGuiApplication::primaryScreen()->size().height();
    const int height = static_cast<int>(0.7 * screenHeight * c.timesTheSplash);
    const int width = height * 4 / 5;
    Fixture f;
    const QString folder = QDir(f.hostFolder.path()).filePath(QStringLiteral("data/tressel_assets/assets/app"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(c.colour);
    ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("launch_image.jpg")), "JPEG", 95));

    HostOptions o = f.options();
    o.splashMs = 60000;
    HostStartup startup(std::move(o));
    bool next = false;
    startup.showSplashThen([&] { next = true; });
    EXPECT_FALSE(next);
    QLabel* splash = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("SplashWindowClass")) splash = qobject_cast<QLabel*>(w);
    ASSERT_NE(splash, nullptr);
    const SplashSize size = splashSize(width, height, screenHeight);
    const QImage shown = splash->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(size.width, size.height));
    for (const QPoint p : {QPoint(0, 0), QPoint(shown.width() / 2, shown.height() / 2),
                           QPoint(shown.width() - 1, shown.height() - 1)}) {
        const QColor got = shown.pixelColor(p);
        EXPECT_NEAR(got.red(), c.colour.red(), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(got.green(), c.colour.green(), 4) << p.x() << "," << p.y();
        EXPECT_NEAR(got.blue(), c.colour.blue(), 4) << p.x() << "," << p.y();
        EXPECT_EQ(got.alpha(), 255) << p.x() << "," << p.y();
    }
    delete splash;
}

INSTANTIATE_TEST_SUITE_P(Pictures, SplashPicture,
                         ::testing::Values(SplashCase{1.25, QColor(40, 90, 160)},  // shrinks by a fifth
                                           SplashCase{2.5, QColor(200, 60, 30)},   // to less than half
                                           SplashCase{0.5, QColor(20, 160, 90)}));  // its own size

TEST(HostStartup, MissingAppLibraryFailsWindowCreation) {
    Fixture f;
    HostStartup startup(f.options());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startup.createMainWindow());
    testing::internal::GetCapturedStderr();
}

TEST(PrivateRuntimeFolder, IsOwnerOnly) {
    const QString folder = privateRuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits: a folder's 040700 becomes 0700, while any group or other
    // right would remain and fail.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
