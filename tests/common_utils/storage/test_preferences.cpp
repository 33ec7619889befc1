/*
 * Tests the preferences store and the typed accessors above it, mostly by comparing what a reader
 * gets from memory with what reaches the JSON file on disk. A typical test opens a store on a
 * temporary file, changes it, waits for the returned task and then parses the file itself. The
 * token takes another path, through a secure store that the fixture replaces with one in memory.
 * The later Storage tests run over the process-wide instance, so they set it up and detach it
 * around each test. The last test starts this same program as a writer and kills it to see what is
 * left on disk.
 */
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"
#include "engine/qt_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"
#include "tests/support/test_main.h"

#include <csignal>
#include <iostream>

namespace {

using testsupport::runTask;

// Keeps values in memory; can be told to refuse writes.
class MemorySecureStorage final : public tressel::SecureStorage {
public:
    QHash<QString, QString> values;
    bool failWrites = false;
    int writes = 0;

    // A missing key gives nullopt, while a stored empty text gives a value, so callers can tell
    // the two apart.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_return values.contains(key) ? std::optional<QString>(values.value(key)) : std::nullopt;
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        ++writes;
        // A refused write is still counted but leaves any earlier value untouched.
        if (failWrites) co_return false;
        values.insert(key, value);
        co_return true;
    }
    // Succeeds for a missing key too, and is not affected by failWrites.
    QCoro::Task<bool> remove(QString key) override {
        values.remove(key);
        co_return true;
    }
};

// A missing file, broken JSON and JSON that is not an object all give an empty object, so a lookup
// then yields an empty text instead of an error.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Returns void because ASSERT_TRUE needs that. The file closes on return, so the bytes are there
// for the store opened next.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class Preferences : public ::testing::Test {
protected:
    // The folder and the secure store belong to the fixture and outlive each SPUtils a test opens,
    // so resetting one and calling open() again acts as a restart of the program.
    QTemporaryDir dir;
    MemorySecureStorage secure;
    QString path() const { return dir.filePath("preferences.json"); }

    // The path and the secure store have to be set before initSP, which loads the file and the
    // token. The store keeps using the fixture's secure object, so it must be destroyed before the
    // fixture is.
    std::unique_ptr<SPUtils> open(bool withSecure = true) {
        auto sp = std::make_unique<SPUtils>();
        sp->setFilePath(path());
        if (withSecure) sp->setSecureStorage(&secure);
        runTask(sp->initSP());
        return sp;
    }
};

TEST_F(Preferences, EmptyKeyNeverTouchesTheStore) {
    // The file really holds an entry under the empty key, so getting the defaults back shows that
    // the key is not looked up. The entry must also survive the refused writes and the flush.
    writeRaw(path(), R"({"": "stored under the empty key", "flag": true})");
    auto sp = open();
    EXPECT_EQ(sp->getString(""), "");
    EXPECT_EQ(sp->getString("", "def"), "def");
    EXPECT_TRUE(sp->getBool("", true));
    EXPECT_FALSE(runTask(sp->putString("", "x")));
    EXPECT_FALSE(runTask(sp->putBool("", true)));
    EXPECT_FALSE(runTask(sp->remove("")));
    EXPECT_TRUE(runTask(sp->flush()));
    EXPECT_EQ(readJson(path()).value("").toString(), "stored under the empty key");
}

TEST_F(Preferences, ReadsSeeWritesAtOnceAndTheFileFollows) {
    auto sp = open();
    // The task is kept, not awaited, so the next read shows that the value is visible as soon as
    // putString returns.
    auto pending = sp->putString("kGid", "g1");
    // Before the background write has finished.
    EXPECT_EQ(sp->getString("kGid"), "g1");
    EXPECT_TRUE(runTask(std::move(pending)));
    EXPECT_TRUE(runTask(sp->putBool("kFreeTrial", true)));
    EXPECT_EQ(readJson(path()).value("kGid").toString(), "g1");

    // Kinds are kept apart: a flag is not a text and the other way round.
    EXPECT_EQ(sp->getString("kFreeTrial", "def"), "def");
    EXPECT_FALSE(sp->getBool("kGid", false));

    // The first store is gone before the second opens, so the values below can only come from the
    // file.
    sp.reset();
    auto again = open();
    EXPECT_EQ(again->getString("kGid"), "g1");
    EXPECT_TRUE(again->getBool("kFreeTrial", false));
    EXPECT_TRUE(runTask(again->remove("kGid")));
    EXPECT_FALSE(again->containsKey("kGid"));
    EXPECT_FALSE(readJson(path()).contains("kGid"));
}

TEST_F(Preferences, ManyQuickWritesEndWithTheLastValue) {
    auto sp = open();
    std::vector<QCoro::Task<bool>> tasks;
    // All 200 writes are started before the first is waited for. Each must report success, and an
    // older value must not land after a newer one, so the file ends with 199.
    for (int i = 0; i < 200; ++i) tasks.push_back(sp->putString("n", QString::number(i)));
    for (auto& t : tasks) EXPECT_TRUE(runTask(std::move(t)));
    EXPECT_EQ(readJson(path()).value("n").toString(), "199");
}

TEST_F(Preferences, DeletedStoreStillWritesWhatItWasGiven) {
    auto sp = open();
    sp->putString("kBdVid", "b");  // nobody waits
    // The destructor has to finish the pending write before it returns, since the file is read
    // straight afterwards.
    sp.reset();
    EXPECT_EQ(readJson(path()).value("kBdVid").toString(), "b");
}

TEST_F(Preferences, FailedWriteKeepsTheValueForThisRun) {
    // A plain file where the parent folder should be makes the path impossible to create, whatever
    // rights the test runs with.
    writeRaw(dir.filePath("blocker"), "a file where a folder should be");
    SPUtils sp;
    sp.setFilePath(dir.filePath("blocker/preferences.json"));
    runTask(sp.initSP());
    // The caller learns of the failure from the result, while the value stays readable from
    // memory.
    EXPECT_FALSE(runTask(sp.putString("kGid", "g")));
    EXPECT_EQ(sp.getString("kGid"), "g");
}

TEST_F(Preferences, UnparsableFileIsSetAsideNotOverwritten) {
    // A cut-off object, valid JSON of the wrong kind, and binary data. The last needs its length
    // given, because it starts with a zero byte and would otherwise be taken as empty.
    const QList<QByteArray> broken = {"{\"kGid\": \"g\"", "[1, 2]", QByteArray("\x00\xff\x10", 3)};
    // The rounds share one folder, so the copies need different names: .corrupt, then .corrupt.1,
    // then .corrupt.2. An earlier copy must not be replaced.
    for (int i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        writeRaw(path(), broken[i]);
        auto sp = open();
        EXPECT_TRUE(sp->isReady());
        EXPECT_EQ(sp->getString("kGid"), "");
        EXPECT_TRUE(runTask(sp->putString("kGid", "fresh")));
        // Each bad file keeps its own copy.
        const QString aside = i == 0 ? path() + ".corrupt" : path() + QString(".corrupt.%1").arg(i);
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << aside.toStdString();
        EXPECT_EQ(kept.readAll(), broken[i]);
        EXPECT_EQ(readJson(path()).value("kGid").toString(), "fresh");
    }
}

TEST_F(Preferences, TokenLivesInTheSecureStoreOnly) {
    auto sp = open();
    EXPECT_TRUE(runTask(sp->putString("kToken", "secret-token")));
    // An ordinary value forces the file to be written, so the search below runs over real content.
    EXPECT_TRUE(runTask(sp->putString("kGid", "g")));
    EXPECT_EQ(secure.values.value("kToken"), "secret-token");
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("secret-token"));

    sp.reset();
    auto again = open();
    // Loaded at open, so reads stay synchronous.
    EXPECT_EQ(again->getString("kToken"), "secret-token");
}

TEST_F(Preferences, PlainTokenOfAnOlderReleaseMovesToTheSecureStore) {
    writeRaw(path(), R"({"kToken": "old-token", "kGid": "g"})");
    auto sp = open();
    EXPECT_EQ(sp->getString("kToken"), "old-token");
    EXPECT_EQ(secure.values.value("kToken"), "old-token");
    // The file is rewritten without the token in the background, so wait for that before reading
    // it.
    EXPECT_TRUE(runTask(sp->flush()));
    const QJsonObject file = readJson(path());
    EXPECT_FALSE(file.contains("kToken"));
    EXPECT_EQ(file.value("kGid").toString(), "g");
}

// The token may leave the file only once the secure store has accepted it; otherwise a refusal
// would lose the login at the next start.
TEST_F(Preferences, TokenStaysWhereItWasWhenTheSecureStoreRefuses) {
    writeRaw(path(), R"({"kToken": "old-token"})");
    secure.failWrites = true;
    auto sp = open();
    EXPECT_EQ(sp->getString("kToken"), "old-token");
    EXPECT_TRUE(runTask(sp->flush()));
    EXPECT_EQ(readJson(path()).value("kToken").toString(), "old-token");
}

// With nowhere to keep it, the token lives in memory for this run and the write reports false. The
// later kGid write saves the file and must not carry the token along.
TEST_F(Preferences, WithoutSecureStoreTheTokenIsNeverWrittenToTheFile) {
    auto sp = open(/*withSecure=*/false);
    EXPECT_FALSE(runTask(sp->putString("kToken", "t")));
    EXPECT_EQ(sp->getString("kToken"), "t");
    EXPECT_TRUE(runTask(sp->putString("kGid", "g")));
    EXPECT_FALSE(readJson(path()).contains("kToken"));
}

TEST_F(Preferences, RealSecureStoreKeepsTheToken) {
    tressel::KeychainSecureStorage store("velunar-prefs-test", dir.filePath("secure"));
    {
        SPUtils sp;
        sp.setFilePath(path());
        sp.setSecureStorage(&store);
        runTask(sp.initSP());
        EXPECT_TRUE(runTask(sp.putString("kToken", "kept")));
    }
    SPUtils sp;
    sp.setFilePath(path());
    sp.setSecureStorage(&store);
    runTask(sp.initSP());
    EXPECT_EQ(sp.getString("kToken"), "kept");
    // The entry may be in the desktop's keyring and not in the temporary folder, so it has to be
    // removed explicitly.
    EXPECT_TRUE(runTask(sp.remove("kToken")));
}

// ---- StorageUtil over the process-wide instance ----

class Storage : public Preferences {
protected:
    // The instance outlives the tests, so it is pointed at this test's fresh file and loaded
    // again. The hook and the version are static too and would otherwise carry over from the
    // previous test.
    void SetUp() override {
        SPUtils::instance().setFilePath(path());
        SPUtils::instance().setSecureStorage(&secure);
        runTask(SPUtils::initDefaultSP());
        StorageUtil::setSimplifiedChineseHook({});
        StorageUtil::setAppVersion({});
    }
    void TearDown() override {
        // Flush first, while the file's folder and the secure store still exist. The pointer is
        // then cleared because the secure store dies with the fixture.
        runTask(SPUtils::instance().flush());
        SPUtils::instance().setSecureStorage(nullptr);
        StorageUtil::setSimplifiedChineseHook({});
        StorageUtil::setAppVersion({});
    }
};

TEST_F(Storage, DefaultsWhenNothingIsStored) {
    EXPECT_EQ(StorageUtil::token(), "");
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(StorageUtil::freeTrial());
    // These two flags read as true when absent, so a fresh store counts as a first install and a
    // pending upgrade.
    EXPECT_TRUE(StorageUtil::firstInstall());
    EXPECT_TRUE(StorageUtil::upgrade());
    EXPECT_EQ(StorageUtil::baseUrl(), StorageUtil::defaultBaseUrl());
    EXPECT_FALSE(StorageUtil::defaultBaseUrl().isEmpty());
    EXPECT_EQ(StorageUtil::gid(), "");
    EXPECT_EQ(StorageUtil::twclid(), "");
    EXPECT_EQ(StorageUtil::bdVid(), "");
}

// The stored key begins with a space. Trimming it would make values already saved under it
// unreachable, and a value under the trimmed name is ignored.
TEST_F(Storage, TwclidKeyKeepsItsLeadingSpace) {
    runTask(SPUtils::instance().putString("kTwclid", "never read"));
    EXPECT_EQ(StorageUtil::twclid(), "");
    StorageUtil::setTwclid("tw");
    EXPECT_EQ(StorageUtil::twclid(), "tw");
    EXPECT_EQ(SPUtils::instance().getString(" kTwclid"), "tw");
    runTask(SPUtils::instance().flush());
    EXPECT_EQ(readJson(path()).value(" kTwclid").toString(), "tw");
}

TEST_F(Storage, SmartModeFollowsTheLanguageUntilStored) {
    struct Case {
        bool chinese;
        std::optional<bool> stored;
        bool expected;
    };
    const Case cases[] = {
        {true, std::nullopt, true}, {false, std::nullopt, false}, {true, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        // A stored value beats the language, so the one from the previous round has to go first.
        // With nothing stored the hook decides; in the third case Chinese is on but the stored
        // false wins.
        runTask(SPUtils::instance().remove(StorageUtil::kSmartMode));
        StorageUtil::setSimplifiedChineseHook([&c] { return c.chinese; });
        if (c.stored) StorageUtil::setSmartMode(*c.stored);
        EXPECT_EQ(StorageUtil::smartMode(), c.expected) << c.chinese << " " << c.stored.value_or(-1);
    }
}

TEST_F(Storage, OneWaySettersOnlyEverStoreFalse) {
    // The argument is ignored: passing true still stores false, so these flags cannot be switched
    // back on through their setters.
    StorageUtil::setFirstInstall(true);
    EXPECT_FALSE(StorageUtil::firstInstall());
    StorageUtil::setUpgrade(true);
    EXPECT_FALSE(StorageUtil::upgrade());
}

// The version is part of the key, so the false stored under version_2.7.3 says nothing about
// 2.8.0, and the flag is true again after an update.
TEST_F(Storage, UpgradeFlagIsPerAppVersion) {
    StorageUtil::setAppVersion("2.7.3");
    EXPECT_EQ(StorageUtil::upgradeKey(), "version_2.7.3");
    StorageUtil::setUpgrade();
    EXPECT_FALSE(StorageUtil::upgrade());
    StorageUtil::setAppVersion("2.8.0");
    EXPECT_TRUE(StorageUtil::upgrade());
}

TEST_F(Storage, LogoutClearsOnlyTheSession) {
    StorageUtil::setToken("tok");
    EXPECT_TRUE(StorageUtil::isLogin());
    runTask(SPUtils::instance().putString(StorageUtil::kUserInfo, R"({"id": 1})"));
    runTask(SPUtils::instance().putString(StorageUtil::kConfig, R"({"v": 1})"));
    StorageUtil::setBaseUrl("https://api.example.test");
    StorageUtil::setSmartMode(false);
    StorageUtil::setGid("g");

    // Takes away the token and the user record, while settings, configuration and gid stay. The
    // task completes only after the file has been updated, which the last checks rely on.
    runTask(StorageUtil::logout());

    EXPECT_EQ(StorageUtil::token(), "");
    EXPECT_FALSE(StorageUtil::isLogin());
    EXPECT_FALSE(SPUtils::instance().containsKey(StorageUtil::kUserInfo));
    EXPECT_EQ(SPUtils::instance().getString(StorageUtil::kConfig), R"({"v": 1})");
    EXPECT_EQ(StorageUtil::baseUrl(), "https://api.example.test");
    EXPECT_FALSE(StorageUtil::smartMode());
    EXPECT_EQ(StorageUtil::gid(), "g");

    // Waited for: the user record is already gone from the file.
    const QJsonObject file = readJson(path());
    EXPECT_FALSE(file.contains(StorageUtil::kUserInfo));
    EXPECT_EQ(file.value(StorageUtil::kBaseUrl).toString(), "https://api.example.test");
}

// ---- a writer killed in the middle of a write ----

constexpr const char* kChildFlag = "--preferences-writer-child";

// Child: writes ever new records until killed.
int writerChild(const QString& file) {
    SPUtils sp;
    sp.setFilePath(file);
    runTask(sp.initSP());
    // Has no exit, so only a kill ends it. Record 27, for example, is "27:" followed by 300000
    // times 'b', as 27 % 26 is 1. The large body makes a kill in the middle of a write likely.
    for (int i = 0;; ++i) {
        // One record holds the counter and a large body that must match it.
        const QString record = QString::number(i) + ":" + QString(300000, QChar('a' + i % 26));
        runTask(sp.putString("record", record));
        // Printed once the first record is saved, so the parent never kills a writer that has
        // stored nothing. endl flushes, without which the text could sit in the pipe's buffer.
        if (i == 0) {
            std::cout << "ready" << std::endl;
        }
    }
}

// Expects the program name, the flag and the file path; anything else ends with exit code 2.
int writerChildMain(int argc, char** argv) {
    return argc == 3 ? writerChild(QString::fromLocal8Bit(argv[2])) : 2;
}
// Registered during static initialisation, so the flag is known before main handles the arguments.
const testsupport::ChildMode writerMode(kChildFlag, &writerChildMain);

TEST_F(Preferences, WriterKilledMidWriteLeavesALoadableFile) {
    // All rounds use the same file, so from the second on the child itself starts from what a
    // killed writer left.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kChildFlag, path()});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(20000));
        // A random wait of 5 to 59 ms lets the kill hit different points of a write. SIGKILL
        // cannot be caught, so no destructor gets to finish the work.
        QThread::msleep(QRandomGenerator::global()->bounded(5, 60));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child must be gone before the file is opened here, or two processes would use it at
        // once.
        ASSERT_TRUE(child.waitForFinished(10000));

        SPUtils sp;
        sp.setFilePath(path());
        runTask(sp.initSP());
        // A set-aside copy would mean that initSP had found a half-written file.
        EXPECT_FALSE(QFile::exists(path() + ".corrupt"));
        const QString record = sp.getString("record");
        const int colon = record.indexOf(':');
        ASSERT_GT(colon, 0) << "no record after round " << round;
        const int n = record.left(colon).toInt();
        // For "27:" plus its body the size is 300003 and the colon is at 2, which leaves 300000.
        // The last letter must also fit the counter, so a mix of two records is noticed.
        EXPECT_EQ(record.size() - colon - 1, 300000);
        EXPECT_EQ(record.back(), QChar('a' + n % 26));
    }
}

}  // namespace

