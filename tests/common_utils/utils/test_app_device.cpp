// The device identity: machine identifier with its braces, the persisted id, the
// encoded computer name and the product name, read through temp files.
#include "common_utils/utils/app_device.h"
#include "common_utils/utils/device_utils.h"
#include "common_utils/utils/package_utils.h"
#include "engine/services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace {

// Answers from a hash without waiting, and counts writes so that a test can tell a kept id from
// one that was stored again.
class MemorySecureStorage final : public tressel::SecureStorage {
public:
    QHash<QString, QString> values;
    int writes = 0;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // A missing key gives nullopt, which the caller can tell apart from a stored empty string.
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        // Counted before the insert and even when the value is unchanged, so a needless second
        // write shows up in a test.
        ++writes;
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override { co_return values.remove(key) > 0; }
};

class AppDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static rather than locals of this function.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The AppDevice fields are static, so without this reset an id set by an earlier test
        // would still be there.
        AppDevice::reset();
    }
    void TearDown() override {
        DeviceUtils::resetForTesting();
        AppDevice::reset();
    }

    // Points the device information at files holding these texts (nullopt: no file).
    void useMachine(std::optional<QByteArray> machineId, QByteArray osRelease = {},
                    QString computerName = QStringLiteral("desk")) {
        DeviceSources s;
        // The counter goes up here and is reused on the next line, so the first call names
        // machine-id-1 and os-release-1 and the second machine-id-2 and os-release-2. With nullopt
        // the path therefore points at no file at all, even when an earlier call in the same test
        // wrote one.
        s.machineIdPath = m_dir.filePath(QStringLiteral("machine-id-%1").arg(++m_files));
        s.osReleasePath = m_dir.filePath(QStringLiteral("os-release-%1").arg(m_files));
        if (machineId) writeFile(s.machineIdPath, *machineId);
        writeFile(s.osReleasePath, osRelease);
        s.computerName = computerName;
        DeviceUtils::setSourcesForTesting(s);
    }

    static void writeFile(const QString& path, const QByteArray& data) {
        QFile f(path);
        // A failed ASSERT leaves only this helper, so the test that called it runs on with the
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // Spins an event loop until the task ends, so it suits only a store that answers by itself.
    // With HeldSecureStorage it would wait forever unless something in that loop emits release.
    static void init(tressel::SecureStorage* store) { QCoro::waitFor(AppDevice::ensureInitialized(store)); }

    QTemporaryDir m_dir;
    int m_files = 0;
};

TEST_F(AppDeviceTest, BracesStrippedAndStoredThenStoredIdWinsOverAChangedMachine) {
    MemorySecureStorage store;
    // The newline has to go before the braces are looked at, because a text ending in a newline is
    // not enclosed by them.
    useMachine(QByteArray("{4C4C4544-0042}\n"));
    init(&store);
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("4C4C4544-0042"));
    EXPECT_EQ(store.values.value(QStringLiteral("kDeviceId")), QStringLiteral("4C4C4544-0042"));

    // Next start: the machine reports something else; the stored id is kept.
    AppDevice::reset();
    useMachine(QByteArray("{FFFF-0000}"));
    init(&store);
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("4C4C4544-0042"));
    // One write over both starts shows that the second start read the stored id and did not save
    // it again.
    EXPECT_EQ(store.writes, 1);
}

TEST(AppDeviceBraces, StrippedOnlyWhenLongerThanTwoAndEnclosed) {
    // The length has to be above two: "{}" stays whole while "{a}" becomes "a". Only one pair is
    // taken off, so "{{a}}" gives "{a}", and a brace on one side alone is kept.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}", "{}"},     {"{a}", "a"},   {"{ab", "{ab"}, {"ab}", "ab}"},
        {"{{a}}", "{a}"}, {"abc", "abc"}, {"", ""},       {"{", "{"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppDevice::stripBraces(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(AppDeviceTest, TwoBraceMachineIdStaysAsItIs) {
    MemorySecureStorage store;
    useMachine(QByteArray("{}"));
    init(&store);
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("{}"));
    EXPECT_EQ(store.values.value(QStringLiteral("kDeviceId")), QStringLiteral("{}"));
}

TEST_F(AppDeviceTest, NoMachineIdLeavesAnEmptyIdAndStoresNothing) {
    MemorySecureStorage store;
    useMachine(std::nullopt);
    init(&store);
    EXPECT_EQ(AppDevice::deviceId, QString());
    // With no entry written, a later start finds no stored id that would win over the one the
    // machine reports.
    EXPECT_TRUE(store.values.isEmpty());
    EXPECT_EQ(AppDevice::os, QStringLiteral("linux"));
}

TEST_F(AppDeviceTest, FieldsOfTheDesktop) {
    MemorySecureStorage store;
    useMachine(QByteArray("abc"), QByteArray("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
               QStringLiteral("Bob's PC #1/\u00fc"));
    init(&store);
    // The apostrophe stays, while the space, # and / become %20, %23 and %2F. The last letter is
    // encoded as its two UTF-8 bytes, C3 and BC.
    EXPECT_EQ(AppDevice::model, QStringLiteral("Bob's%20PC%20%231%2F%C3%BC"));
    EXPECT_EQ(AppDevice::systemVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(AppDevice::os, QStringLiteral("linux"));
    EXPECT_EQ(AppDevice::userAgent, QString());
    EXPECT_FALSE(AppDevice::isXiaomi);
    EXPECT_FALSE(AppDevice::isAndroidTv);
}

TEST_F(AppDeviceTest, WithoutASecureStoreTheMachineIdIsUsedAsIs) {
    useMachine(QByteArray("{abc}"));
    init(nullptr);
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("abc"));
}

// A secure store that answers only when told to, like a keychain waiting on a prompt.
class HeldSecureStorage final : public tressel::SecureStorage {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        // Suspends until release is emitted. An emission before this point would be lost, so the
        // test emits only after the task has started.
        co_await qCoro(this, &HeldSecureStorage::release);
        co_return std::nullopt;
    }
    QCoro::Task<bool> write(QString, QString) override { co_return true; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
Q_SIGNALS:
    void release();
};

TEST_F(AppDeviceTest, FieldsNotFromTheSecureStoreNeverWaitOnIt) {
    HeldSecureStorage store;
    useMachine(QByteArray("{held}"), QByteArray("PRETTY_NAME=\"Test OS\"\n"), QStringLiteral("pc"));
    // A QCoro task runs at once up to its first real wait, here the read of the store, so whatever
    // is set before that read can be checked on the next lines.
    auto task = AppDevice::ensureInitialized(&store);
    // The store has not answered: the three other headers are there already.
    EXPECT_EQ(AppDevice::model, QStringLiteral("pc"));
    EXPECT_EQ(AppDevice::systemVersion, QStringLiteral("Test OS"));
    EXPECT_EQ(AppDevice::os, QStringLiteral("linux"));
    EXPECT_EQ(AppDevice::deviceId, QString());
    // Resumes the read, which then reports no stored id, so the machine's own id is used with its
    // braces removed.
    Q_EMIT store.release();
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(AppDevice::deviceId, QStringLiteral("held"));
}

TEST(OsRelease, PrettyNameForms) {
    // The value may stand in double quotes, in single quotes or bare, and need not be on the first
    // line. A text without the key gives an empty name, and NAME is not taken in its place.
    const struct {
        const char* text;
        const char* pretty;
    } cases[] = {
        {"PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n", "Ubuntu 24.04 LTS"},
        {"ID=arch\nPRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Gentoo\n", "Gentoo"},
        {"NAME=Foo\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceUtils::prettyNameFromOsRelease(QString::fromUtf8(c.text)), QString::fromUtf8(c.pretty))
            << c.text;
}

TEST(Package, Version) {
    EXPECT_EQ(PackageUtils::version(), QStringLiteral("2.7.3"));
}

}  // namespace

#include "test_app_device.moc"
