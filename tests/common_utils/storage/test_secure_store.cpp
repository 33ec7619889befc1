// The token and the device id survive a restart whatever secret service the session
// offers: none at all, a bus without one, one that would have to prompt (no default
// keyring), and a usable one, which then takes over what the private file held.
#include "common_utils/storage/sp_utils.h"
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/device_utils.h"
#include "engine/qt_services.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"

#include <csignal>

namespace {

using testsupport::runTask;

bool haveTool(const char* name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<QByteArray> value) : m_name(name), m_old(qgetenv(name)) {
        m_had = qEnvironmentVariableIsSet(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvVar() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had = false;
};

// A private session bus, and on request a keyring daemon on it, ended with the object.
class Session {
public:
    explicit Session(const QString& folder) : m_folder(folder) {
        QFile conf(folder + "/bus.conf");
        conf.open(QIODevice::WriteOnly);
        conf.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path="
                    + folder
                    + "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/></policy></busconfig>\n")
                       .toUtf8());
        conf.close();
        m_bus.start("dbus-daemon", {"--nofork", "--config-file=" + folder + "/bus.conf"});
        m_bus.waitForStarted();
        m_address = "unix:path=" + folder + "/bus";
        for (int i = 0; i < 100 && !QFile::exists(folder + "/bus"); ++i) QThread::msleep(20);
    }
    ~Session() {
        for (QProcess* p : {&m_keyring, &m_bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill(), p->waitForFinished(1000);
        }
    }
    QByteArray address() const { return m_address.toUtf8(); }

    // unlocked: a login keyring made and opened with a password, as a desktop login does;
    // otherwise the daemon has no default keyring, and writing would ask to create one.
    bool startKeyring(bool unlocked) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_folder);
        env.insert("XDG_DATA_HOME", m_folder + "/data");
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.remove("DISPLAY");
        m_keyring.setProcessEnvironment(env);
        QStringList args{"--foreground", "--components=secrets"};
        if (unlocked) args << "--unlock";
        m_keyring.start("gnome-keyring-daemon", args);
        if (!m_keyring.waitForStarted()) return false;
        if (unlocked) {
            m_keyring.write("test-password");
            m_keyring.waitForBytesWritten(3000);  // nothing flushes it without an event loop
        }
        m_keyring.closeWriteChannel();
        auto bus = QDBusConnection::connectToBus(m_address, "velunar-test-watch");
        bool up = false;
        for (int i = 0; i < 150 && !up; ++i) {
            up = bus.interface()->isServiceRegistered("org.freedesktop.secrets");
            if (!up) QCoreApplication::processEvents(QEventLoop::AllEvents, 20), QThread::msleep(20);
        }
        QDBusConnection::disconnectFromBus("velunar-test-watch");
        return up;
    }

private:
    QString m_folder;
    QString m_address;
    QProcess m_bus;
    QProcess m_keyring;
};

class SecureStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppDevice::reset();
    }
    void TearDown() override {
        DeviceUtils::resetForTesting();
        AppDevice::reset();
    }

    QString prefsPath() const { return dir.filePath("prefs/preferences.json"); }
    QString secureDir() const { return dir.filePath("secure"); }

    // One start of the client as far as the secure store goes: device set-up and the
    // preferences with the token, both over a fresh secure store.
    struct Start {
        std::unique_ptr<tressel::KeychainSecureStorage> store;
        std::unique_ptr<SPUtils> sp;
        qint64 deviceMs = 0;
    };
    Start start() {
        Start s;
        s.store = std::make_unique<tressel::KeychainSecureStorage>("velunar-secure-test", secureDir());
        s.sp = std::make_unique<SPUtils>();
        s.sp->setFilePath(prefsPath());
        s.sp->setSecureStorage(s.store.get());
        runTask(s.sp->initSP());
        QElapsedTimer t;
        t.start();
        runTask(AppDevice::ensureInitialized(s.store.get()));
        s.deviceMs = t.elapsed();
        return s;
    }

    void useMachine(const QByteArray& machineId) {
        DeviceSources src;
        src.machineIdPath = dir.filePath("machine-id");
        src.osReleasePath = dir.filePath("os-release");
        QFile m(src.machineIdPath);
        m.open(QIODevice::WriteOnly);
        m.write(machineId);
        QFile o(src.osReleasePath);
        o.open(QIODevice::WriteOnly);
        o.write("PRETTY_NAME=\"Test OS 1\"\n");
        src.computerName = "desk one";
        DeviceUtils::setSourcesForTesting(src);
    }

    // Two starts: the token and the device id written in the first are there in the
    // second, and every device field is set; returns the first start's store mode.
    void expectKeptAcrossTwoStarts(bool expectFallback) {
        useMachine("{AAAA-1111}\n");
        {
            Start s = start();
            EXPECT_EQ(s.store->usingFallback(), expectFallback);
            // The start-up gives the device set-up three seconds; it must not need them.
            EXPECT_LT(s.deviceMs, 3000);
            EXPECT_EQ(AppDevice::deviceId, "AAAA-1111");
            EXPECT_EQ(AppDevice::model, "desk%20one");
            EXPECT_EQ(AppDevice::systemVersion, "Test OS 1");
            EXPECT_FALSE(AppDevice::os.isEmpty());
            EXPECT_TRUE(runTask(s.sp->putString("kToken", "tok-123")));
            EXPECT_TRUE(runTask(s.sp->flush()));
        }
        AppDevice::reset();
        useMachine("{BBBB-2222}\n");  // the stored id wins over a changed machine
        Start s = start();
        EXPECT_EQ(s.sp->getString("kToken"), "tok-123");
        EXPECT_EQ(AppDevice::deviceId, "AAAA-1111");
        QFile prefs(prefsPath());
        if (prefs.open(QIODevice::ReadOnly)) EXPECT_FALSE(prefs.readAll().contains("tok-123"));
        if (expectFallback) {
            QFile f(s.store->fallbackPath());
            EXPECT_EQ(f.permissions()
                          & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                             | QFileDevice::WriteOther),
                      QFileDevice::Permissions());
        }
    }

    QTemporaryDir dir;
};

TEST_F(SecureStore, NoSessionBusUsesThePrivateFileAtOnce) {
    EnvVar bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvVar runtime("XDG_RUNTIME_DIR", dir.path().toUtf8());  // no "bus" socket in it
    expectKeptAcrossTwoStarts(/*expectFallback=*/true);
}

TEST_F(SecureStore, BusWithoutSecretServiceUsesThePrivateFile) {
    if (!haveTool("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    Session session(dir.path());
    EnvVar bus("DBUS_SESSION_BUS_ADDRESS", session.address());
    expectKeptAcrossTwoStarts(/*expectFallback=*/true);
}

TEST_F(SecureStore, ServiceThatWouldPromptIsNotWaitedOn) {
    if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    Session session(dir.path());
    ASSERT_TRUE(session.startKeyring(/*unlocked=*/false));
    EnvVar bus("DBUS_SESSION_BUS_ADDRESS", session.address());
    expectKeptAcrossTwoStarts(/*expectFallback=*/true);
}

// The only case that lets the keychain library talk to a service: it keeps its connection
// for the rest of the process.
TEST_F(SecureStore, UsableServiceTakesOverThePrivateFile) {
    if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    useMachine("{CCCC-3333}\n");
    {
        // A run without a secret service leaves the token and the id in the file.
        EnvVar bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        EnvVar runtime("XDG_RUNTIME_DIR", dir.path().toUtf8());
        Start s = start();
        ASSERT_TRUE(s.store->usingFallback());
        EXPECT_TRUE(runTask(s.sp->putString("kToken", "from-file")));
        EXPECT_TRUE(QFile::exists(s.store->fallbackPath()));
    }
    AppDevice::reset();
    Session session(dir.path());
    ASSERT_TRUE(session.startKeyring(/*unlocked=*/true));
    EnvVar bus("DBUS_SESSION_BUS_ADDRESS", session.address());
    {
        Start s = start();
        EXPECT_FALSE(s.store->usingFallback());
        EXPECT_EQ(s.sp->getString("kToken"), "from-file");
        EXPECT_EQ(AppDevice::deviceId, "CCCC-3333");
        EXPECT_FALSE(QFile::exists(s.store->fallbackPath())) << "moved entries leave the file";
        EXPECT_TRUE(runTask(s.sp->putString("kToken", "newer")));
    }
    Start s = start();
    EXPECT_EQ(s.sp->getString("kToken"), "newer");
    EXPECT_FALSE(QFile::exists(s.store->fallbackPath()));
    EXPECT_TRUE(runTask(s.sp->remove("kToken")));
}

}  // namespace

