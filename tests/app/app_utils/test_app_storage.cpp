/*
 * Checks the node store on real SQLite files: a refresh replaces the whole list while favorite
 * marks and use dates follow the nodeid, a damaged file is renamed and replaced by a fresh one,
 * and a killed writer leaves one whole list behind. The store's calls are tasks, which runTask
 * drives to their end. The AppStorageTest cases share a fixture that opens a store in a temporary
 * folder. The damage and kill tests build their own stores, because they have to close, corrupt or
 * reopen the file. For the kill test the binary starts itself again as a child process that keeps
 * writing.
 */
#include "app/app_utils/storage/app_storage.h"
#include "common_utils/utils/app_path.h"

#include "log_capture.h"
#include "tests/support/run_task.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using testsupport::runTask;

namespace {

// Sets only the texts given here. The row id and both marks stay unset, as in a list fresh from
// the service, and country and port are equal for all nodes, which the string sharing test builds
// on.
Node node(const char* nodeid, const char* name = "n") {
    Node n;
    n.nodeid = QString::fromLatin1(nodeid);
    n.name = QString::fromLatin1(name);
    n.country = QStringLiteral("Japan");
    n.nodePort = QStringLiteral("8388");
    return n;
}

// Keeps the order of the nodes, so comparing the result also checks the order in which the store
// returned them. A missing nodeid shows up as <null> and cannot pass for an empty one.
QStringList nodeids(const std::vector<Node>& nodes) {
    QStringList out;
    for (const Node& n : nodes) {
        out << n.nodeid.value_or(QStringLiteral("<null>"));
    }
    return out;
}

// Returns a pointer into the given vector, so the vector must be a named variable that outlives
// it, not the temporary result of runTask. A null result means the node is not in the list.
const Node* byNodeid(const std::vector<Node>& nodes, const char* id) {
    for (const Node& n : nodes) {
        if (n.nodeid == QString::fromLatin1(id)) {
            return &n;
        }
    }
    return nullptr;
}

class AppStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<AppStorage>();
        // The DB folder does not exist yet in the new temporary folder, so open has to create it.
        runTask(m_store->open(m_dir.filePath(QStringLiteral("DB/velunar.db"))));
    }

    // Marks as the home screen sets them, through updateNode.
    void mark(const char* nodeid, std::optional<qint64> favorite, std::optional<qint64> use) {
        // Reads the list afresh because updateNode finds the row by its id, and ids change with
        // each refresh. Both marks are written every time, so passing nullopt clears a mark that
        // was set.
        auto nodes = runTask(m_store->getAllNodes());
        for (Node n : nodes) {
            if (n.nodeid == QString::fromLatin1(nodeid)) {
                n.favoriteDate = favorite;
                n.useDate = use;
                runTask(m_store->updateNode(n));
            }
        }
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the
    // database is closed before its folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<AppStorage> m_store;
};

}  // namespace

TEST_F(AppStorageTest, TheTableIsExactlyAsAgreed) {
    sqlite3* db = nullptr;
    // A second, plain SQLite connection to the file the fixture's store holds open, so the check
    // does not depend on the class under test.
    ASSERT_EQ(sqlite3_open(m_dir.filePath(QStringLiteral("DB/velunar.db")).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'nodes'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    // SQLite keeps the text of the CREATE statement, so any change to a column's name, type or
    // position fails here. Existing databases carry these names, including the spelling protocal.
    EXPECT_EQ(sql,
              "CREATE TABLE nodes (id INTEGER PRIMARY KEY AUTOINCREMENT, nodeid TEXT UNIQUE, country TEXT, "
              "nodeIp TEXT, flag TEXT, ping TEXT, protocal TEXT, uptime TEXT, load TEXT, name TEXT, nodeMethod TEXT, "
              "nodePort TEXT, config TEXT, onlineUser TEXT, favoriteDate INTEGER, useDate INTEGER)");
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    // AUTOINCREMENT makes SQLite add its own table sqlite_sequence. The filter leaves it out, so
    // the count of 1 stands for nodes alone.
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                       &st, nullptr);
    sqlite3_step(st);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(AppStorageTest, MarksSurviveARefreshByNodeid) {
    runTask(m_store->saveNodes({node("a"), node("b"), node("c")}));
    mark("a", 100, std::nullopt);
    mark("b", 200, 300);
    mark("c", std::nullopt, 400);

    // The new list drops a, adds d, and puts c before b with new names, so one refresh covers a
    // removed, a new, a moved and a renamed node.
    runTask(m_store->saveNodes({node("c", "C2"), node("b", "B2"), node("d")}));
    const auto all = runTask(m_store->getAllNodes());
    // The order is that of the latest list, neither alphabetical nor that of the earlier rows.
    EXPECT_EQ(nodeids(all), (QStringList{"c", "b", "d"}));
    EXPECT_EQ(byNodeid(all, "b")->favoriteDate, 200);
    EXPECT_EQ(byNodeid(all, "b")->useDate, 300);
    EXPECT_EQ(byNodeid(all, "b")->name, QStringLiteral("B2"));
    EXPECT_EQ(byNodeid(all, "c")->useDate, 400);
    EXPECT_FALSE(byNodeid(all, "c")->favoriteDate);
    EXPECT_FALSE(byNodeid(all, "d")->favoriteDate);
    EXPECT_FALSE(byNodeid(all, "a"));  // gone with its marks

    EXPECT_EQ(nodeids(runTask(m_store->getFavorites())), QStringList{"b"});
    // Latest use comes first: c at 400, then b at 300. Node d was never used and is left out, and
    // getLatestUsedNode gives the head of this list.
    EXPECT_EQ(nodeids(runTask(m_store->getRecentlyUsed())), (QStringList{"c", "b"}));
    EXPECT_EQ(runTask(m_store->getLatestUsedNode())->nodeid, QStringLiteral("c"));
}

TEST_F(AppStorageTest, ADuplicateNodeidKeepsTheLaterEntry) {
    // The nodeid column is UNIQUE, so these three entries can only become two rows. The save must
    // neither fail on the second a nor keep the first one's name.
    runTask(m_store->saveNodes({node("a", "first"), node("b"), node("a", "second")}));
    const auto all = runTask(m_store->getAllNodes());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(byNodeid(all, "a")->name, QStringLiteral("second"));
}

TEST_F(AppStorageTest, StaleIdsAndMissingIdsUpdateNothing) {
    runTask(m_store->saveNodes({node("a"), node("b")}));
    const auto before = runTask(m_store->getAllNodes());
    runTask(m_store->saveNodes({node("a"), node("b")}));  // ids move on at every replacement

    // This copy still carries its id from before the second save. AUTOINCREMENT never hands an id
    // out again, so the update matches no row and cannot mark a different node by mistake.
    Node stale = *byNodeid(before, "a");
    stale.favoriteDate = 999;
    runTask(m_store->updateNode(stale));
    // A node built by hand has no row id. Its nodeid alone does not select a row, even though b is
    // in the table.
    Node noId = node("b");
    noId.favoriteDate = 999;
    runTask(m_store->updateNode(noId));
    EXPECT_TRUE(runTask(m_store->getFavorites()).empty());

    const auto after = runTask(m_store->getAllNodes());
    EXPECT_NE(byNodeid(after, "a")->id, stale.id);
}

TEST_F(AppStorageTest, AnEmptyListChangesNothing) {
    runTask(m_store->saveNodes({node("a"), node("b")}));
    mark("a", 100, 200);
    const auto before = runTask(m_store->getAllNodes());
    // An empty list counts as no news, not as an empty catalogue. Were it treated as a
    // replacement, one empty reply would wipe the nodes and their marks.
    runTask(m_store->saveNodes({}));
    const auto after = runTask(m_store->getAllNodes());
    EXPECT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Whole nodes are compared, position by position, so a reordered list fails as well.
        EXPECT_EQ(after[i], before[i]);
    }
}

TEST_F(AppStorageTest, RecentUseCanBeClearedAndNoUseMeansNoLatestNode) {
    runTask(m_store->saveNodes({node("a"), node("b")}));
    EXPECT_FALSE(runTask(m_store->getLatestUsedNode()));
    // Node a is used at 10 and b at 20, so b is the latest. Only a has a favorite date, which lets
    // the last check tell the two kinds of mark apart after the clearing.
    mark("a", 5, 10);
    mark("b", std::nullopt, 20);
    EXPECT_EQ(runTask(m_store->getLatestUsedNode())->nodeid, QStringLiteral("b"));
    runTask(m_store->clearRecentUse());
    EXPECT_FALSE(runTask(m_store->getLatestUsedNode()));
    EXPECT_EQ(nodeids(runTask(m_store->getFavorites())), QStringList{"a"});  // favorites stay
}

TEST_F(AppStorageTest, TextIsBoundNeverSpliced) {
    // Pasted into a statement, this nodeid would close the string literal and drop the table.
    // Bound as a value it is plain text and comes back unchanged.
    Node evil = node("x'); DROP TABLE nodes; --", "名前 \" ' ;");
    runTask(m_store->saveNodes({evil, node("y")}));
    const auto all = runTask(m_store->getAllNodes());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].nodeid, evil.nodeid);
    EXPECT_EQ(all[0].name, evil.name);
}

TEST_F(AppStorageTest, ASecondOpenIsAnError) {
    // SetUp has already opened this store. A second open throws even for another path, so a store
    // never switches files unnoticed.
    EXPECT_THROW(runTask(m_store->open(m_dir.filePath(QStringLiteral("other.db")))), AppStorageError);
}

TEST_F(AppStorageTest, TheDatabaseLivesUnderTheDocumentsFolder) {
    EXPECT_EQ(AppStorage::databasePath(QStringLiteral("/home/u/Documents")),
              QStringLiteral("/home/u/Documents/DB/velunar.db"));
    // Without a documents folder the path is relative to the working directory.
    EXPECT_EQ(AppStorage::databasePath(std::nullopt), QStringLiteral("DB/velunar.db"));

    // ensureInitialized takes no path and works it out from the documents folder, so that folder
    // is redirected into the temporary one. The override applies to the whole process and is
    // removed again for the tests that follow.
    AppPath::setDocDirForTesting(m_dir.filePath(QStringLiteral("docs")));
    AppStorage store;
    runTask(store.ensureInitialized());
    AppPath::setDocDirForTesting(std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("docs/DB/velunar.db"))));
}

// Each node's texts used to be copies of their own; a list of thousands holds its countries,
// ports and methods once. Values read back are unchanged either way.
TEST_F(AppStorageTest, EqualTextsOfOneReadShareOneString) {
    // Node c differs from a and b in its country but has the same port, so sharing is checked both
    // across all three nodes and for one pair only.
    Node other = node("c", "Osaka 1");
    other.country = QStringLiteral("Korea");
    runTask(m_store->saveNodes({node("a", "Tokyo 1"), node("b", "Tokyo 2"), other}));
    const auto nodes = runTask(m_store->getAllNodes());
    ASSERT_EQ(nodes.size(), 3u);
    const Node* a = byNodeid(nodes, "a");
    const Node* b = byNodeid(nodes, "b");
    const Node* c = byNodeid(nodes, "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->country, QStringLiteral("Japan"));
    EXPECT_EQ(c->country, QStringLiteral("Korea"));
    // Equal values would also pass for separate copies. Equal data pointers prove that both
    // strings use one buffer, which QString's implicit sharing allows.
    EXPECT_EQ(a->country->constData(), b->country->constData());
    EXPECT_EQ(a->nodePort->constData(), c->nodePort->constData());
    Node expected = node("a", "Tokyo 1");
    // The database assigns the id, so it is taken over before the whole node is compared.
    expected.id = a->id;
    EXPECT_EQ(*a, expected) << "only the storage is shared, never a value";
    EXPECT_NE(a->name, b->name);
    // A text that was never set comes back as null, not as a shared empty string.
    EXPECT_FALSE(a->flag.has_value());
}

TEST_F(AppStorageTest, DataSurvivesReopening) {
    runTask(m_store->saveNodes({node("a")}));
    mark("a", 7, std::nullopt);
    // Destroys the first store, so the second one can get the mark only from the file.
    m_store.reset();
    AppStorage again;
    runTask(again.open(m_dir.filePath(QStringLiteral("DB/velunar.db"))));
    EXPECT_EQ(nodeids(runTask(again.getFavorites())), QStringList{"a"});
}

TEST(AppStorageUnopened, CallsFailAsErrors) {
    AppStorage store;
    EXPECT_THROW(runTask(store.getAllNodes()), AppStorageError);
}

// ---- a damaged file ----

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With truncate false the file is opened for reading and writing: the data replaces its first
// bytes, and the rest and the length stay. The assertion leaves only this helper, not the calling
// test.
void writeAll(const QString& path, const QByteArray& data, bool truncate = true) {
    QFile f(path);
    ASSERT_TRUE(f.open(truncate ? QIODevice::WriteOnly : QIODevice::ReadWrite));
    f.write(data);
}

// The files set aside next to the store.
QStringList setAsideFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("velunar.db.damaged-*")}, QDir::Files, QDir::Name);
}

// Counts only lines that name both the damage and the loss of the marks. The tests expect exactly
// one, so the warning must neither be missing nor repeat.
int damageWarnings(const LogCapture& log) {
    int n = 0;
    for (const QString& l : log.lines()) {
        n += l.contains(QStringLiteral("is damaged")) && l.contains(QStringLiteral("Favorite marks and use dates"));
    }
    return n;
}

}  // namespace

TEST(AppStorageDamage, ADamagedFileIsSetAsideAndAFreshStoreListsNodesAgain) {
    // Three depths of damage: no trace of a database, a broken start with the rest intact, and a
    // broken page behind a good start. The torn header passes its length because the text contains
    // a zero byte: 15 characters, the zero, 7 more and the closing zero make 24. Without the
    // length the copy would end at the first zero.
    const struct {
        const char* what;
        // Turns the good file (two pages at least) into the damaged one.
        void (*damage)(const QString& path);
    } cases[] = {
        {"not a database", [](const QString& p) { writeAll(p, QByteArray(8192, 'x')); }},
        {"torn header", [](const QString& p) { writeAll(p, QByteArray("SQLite format 3\0garbage", 24), false); }},
        {"damaged page",
         [](const QString& p) {
             // Page 1, with the schema, stays whole as well. The fault therefore lies in the
             // table's contents and has to be noticed there, not in the file's first bytes.
             QByteArray data = readAll(p);
             // The table's root page (page 2) scrambled: the header still reads as a database.
             for (qsizetype i = 4096; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
             writeAll(p, data);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DB/velunar.db"));
        {
            // The inner scope closes this store before its file is damaged, so the damage is met
            // by a new open.
            AppStorage store;
            runTask(store.open(path));
            runTask(store.saveNodes({node("a"), node("b")}));
        }
        c.damage(path);
        // Taken before the open below, which moves the file away. It is compared later with the
        // file set aside.
        const QByteArray damaged = readAll(path);

        LogCapture log;
        AppStorage store;
        runTask(store.open(path));
        EXPECT_TRUE(store.isOpen());
        // The loss shows as an empty list, not as an exception, so the caller can carry on.
        EXPECT_TRUE(runTask(store.getAllNodes()).empty());
        // The next refresh lists the nodes again.
        runTask(store.saveNodes({node("c")}));
        EXPECT_EQ(nodeids(runTask(store.getAllNodes())), QStringList{"c"});
        // The damaged file is kept as it was, under a new name.
        const QStringList kept = setAsideFiles(dir.filePath(QStringLiteral("DB")));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("DB/") + kept.front())), damaged);
        EXPECT_EQ(damageWarnings(log), 1);
    }
}

TEST(AppStorageDamage, FoundWhileOpenTheRefreshGoesToAFreshStore) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DB/velunar.db"));
    AppStorage store;
    runTask(store.open(path));
    runTask(store.saveNodes({node("a"), node("b")}));
    // The overwritten file keeps its old length, so only its contents give the damage away.
    const auto size = QFileInfo(path).size();

    // A disk fault under the open connection.
    writeAll(path, QByteArray(size, '\x5a'));
    LogCapture log;
    // This one call has to meet the damage, set the file aside, start a fresh store and still save
    // its own list. Nodes a and b are gone, and the caller sees no error.
    runTask(store.saveNodes({node("c"), node("d")}));
    EXPECT_EQ(nodeids(runTask(store.getAllNodes())), (QStringList{"c", "d"}));
    EXPECT_EQ(setAsideFiles(dir.filePath(QStringLiteral("DB"))).size(), 1);
    EXPECT_EQ(damageWarnings(log), 1);

    // The fresh file is a sound store for the next start.
    AppStorage again;
    runTask(again.open(path));
    EXPECT_EQ(nodeids(runTask(again.getAllNodes())), (QStringList{"c", "d"}));
}

TEST(AppStorageDamage, AnUnreadableFileIsNotSetAside) {
    // Permission bits do not hold root back, so the open below would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DB/velunar.db"));
    {
        AppStorage store;
        runTask(store.open(path));
    }
    // The contents are sound and only access is denied. Setting the file aside would throw away
    // good marks over a fault that may pass, so open must fail and leave it in place. Deleting the
    // file later needs rights on the folder only, so the cleanup still works.
    QFile::setPermissions(path, QFileDevice::Permissions());
    AppStorage store;
    EXPECT_THROW(runTask(store.open(path)), AppStorageError);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(setAsideFiles(dir.filePath(QStringLiteral("DB"))).isEmpty());
}

// ---- a client killed in the middle of a node refresh ----

namespace {

// The switch between the two roles: the parent sets it to the database path for its child. In an
// ordinary run it is empty and ChildWriter skips itself.
const char* const kWriterEnv = "VELUNAR_NODE_WRITER_DB";

// Refresh number i: nodes n<i>-0 .. n<i>-7, all of one refresh, and a favorite kept
// across refreshes.
std::vector<Node> refresh(int i) {
    std::vector<Node> out;
    for (int k = 0; k < 8; ++k) {
        // The name carries the refresh number, so rows left over from two refreshes can be told
        // apart by name.
        out.push_back(node(QStringLiteral("n%1-%2").arg(i).arg(k).toLatin1().constData(),
                           QStringLiteral("refresh %1").arg(i).toLatin1().constData()));
    }
    // This node keeps the default name n in each refresh, which is why the parent leaves it out of
    // the name check.
    out.push_back(node("kept"));
    return out;
}

}  // namespace

// Run only as the child of the test below: refreshes the node list until it is killed.
TEST(AppStorageKill, ChildWriter) {
    const QByteArray file = qgetenv(kWriterEnv);
    if (file.isEmpty()) GTEST_SKIP() << "runs only as the child of WriterKilledMidRefreshLeavesTheLastWholeList";
    AppStorage store;
    runTask(store.open(QString::fromLocal8Bit(file)));
    for (int i = 0;; ++i) {
        runTask(store.saveNodes(refresh(i)));
        // The favorite is set once, after the first list. Each later refresh has to carry it over
        // by nodeid.
        if (i == 0) {
            for (Node n : runTask(store.getAllNodes())) {
                if (n.nodeid == QStringLiteral("kept")) {
                    n.favoriteDate = 42;
                    runTask(store.updateNode(n));
                }
            }
            // Printed only after the first list and the favorite are stored, so the parent never
            // kills a child that has nothing to lose yet.
            std::printf("ready\n");
            // Output to a pipe is buffered. Without the flush the word would stay in the child and
            // the parent would wait until its time limit.
            std::fflush(stdout);
        }
    }
}

TEST(AppStorageKill, WriterKilledMidRefreshLeavesTheLastWholeList) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("DB/velunar.db"));
    // All rounds use the same file, so each child starts from what the killed one before it left
    // behind.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterEnv), file);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=AppStorageKill.ChildWriter"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                out += child.readAllStandardOutput();
                // A child that ends early also ends the wait, and the state check below then fails
                // at once instead of after 20 seconds.
                return out.contains("ready") || child.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(20)));
        ASSERT_EQ(child.state(), QProcess::Running);
        // A random pause of 5 to 79 ms, so the kill lands at a different point of the endless
        // refreshing in each round.
        QThread::msleep(QRandomGenerator::global()->bounded(5, 80));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child must be gone, and its file locks with it, before this process opens the
        // database.
        ASSERT_TRUE(child.waitForFinished(10000));

        // The next start: a sound store holding exactly one whole refresh, favorite kept.
        AppStorage store;
        runTask(store.open(file));
        EXPECT_TRUE(setAsideFiles(dir.filePath(QStringLiteral("DB"))).isEmpty());
        const auto all = runTask(store.getAllNodes());
        // Eight numbered nodes and the kept one. Fewer or more would mean that a refresh was left
        // half done.
        ASSERT_EQ(all.size(), 9u);
        // The list keeps its saved order and kept comes last in it, so the front node always
        // carries a refresh name.
        const QString name = *all.front().name;
        for (const Node& n : all) {
            if (n.nodeid != QStringLiteral("kept")) EXPECT_EQ(n.name, name) << "a mixture of two refreshes";
        }
        EXPECT_EQ(nodeids(runTask(store.getFavorites())), QStringList{"kept"});
    }
}
