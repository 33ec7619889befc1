/*
 * Exercises the node store against a real SQLite file in a temporary folder. The fixture opens a
 * fresh database for each test, and the tests drive the store's asynchronous calls to completion
 * one at a time through runTask. Most save a node list, set favorite and use marks on it, save
 * again or clear, and then check what the queries return. A few go around the fixture's store: one
 * reads the file with plain SQLite, and others use a second store, opened or not.
 */
#include "app/app_utils/storage/app_storage.h"
#include "common_utils/utils/app_path.h"

#include "tests/support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using testsupport::runTask;

namespace {

// Leaves the id and both marks as a new Node has them, the way a list looks before the store has
// seen it.
Node node(const char* nodeid, const char* name = "n") {
    Node n;
    n.nodeid = QString::fromLatin1(nodeid);
    n.name = QString::fromLatin1(name);
    n.country = QStringLiteral("Japan");
    n.nodePort = QStringLiteral("8388");
    return n;
}

QStringList nodeids(const std::vector<Node>& nodes) {
    QStringList out;
    for (const Node& n : nodes) {
        // A missing nodeid gets a visible placeholder, so it shows up in a failed comparison
        // instead of passing for empty text.
        out << n.nodeid.value_or(QStringLiteral("<null>"));
    }
    return out;
}

// The result points into the given vector, so that vector must outlive it; the tests keep the list
// in a named variable for this. Null when the nodeid is absent.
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
        // The temporary folder starts empty, so opening also has to create the DB folder.
        runTask(m_store->open(m_dir.filePath(QStringLiteral("DB/velunar.db"))));
    }

    // Marks as the home screen sets them, through updateNode.
    void mark(const char* nodeid, std::optional<qint64> favorite, std::optional<qint64> use) {
        // The rows are read afresh because updateNode needs the current id, which changes with
        // each saved list. Passing nullopt clears a mark.
        auto nodes = runTask(m_store->getAllNodes());
        for (Node n : nodes) {
            if (n.nodeid == QString::fromLatin1(nodeid)) {
                n.favoriteDate = favorite;
                n.useDate = use;
                runTask(m_store->updateNode(n));
            }
        }
    }

    // Declared before the store, so the store is destroyed first and the database is closed when
    // the folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<AppStorage> m_store;
};

}  // namespace

TEST_F(AppStorageTest, TheTableIsExactlyAsAgreed) {
    // A second, plain connection reads the schema from the file itself, so the check does not
    // depend on the store's own queries. SQLite keeps the text of the CREATE statement, so even a
    // change in spacing or column order fails the comparison.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_dir.filePath(QStringLiteral("DB/velunar.db")).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'nodes'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(sql,
              "CREATE TABLE nodes (id INTEGER PRIMARY KEY AUTOINCREMENT, nodeid TEXT UNIQUE, country TEXT, "
              "nodeIp TEXT, flag TEXT, ping TEXT, protocal TEXT, uptime TEXT, load TEXT, name TEXT, nodeMethod TEXT, "
              "nodePort TEXT, config TEXT, onlineUser TEXT, favoriteDate INTEGER, useDate INTEGER)");
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    // AUTOINCREMENT makes SQLite add its own sqlite_sequence table, which the name filter leaves
    // out of the count.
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

    // The new list drops a, adds d and changes the order. Marks have to follow the nodeid while
    // the name comes from the new entry: b ends up as B2 with 200 and 300 intact.
    runTask(m_store->saveNodes({node("c", "C2"), node("b", "B2"), node("d")}));
    const auto all = runTask(m_store->getAllNodes());
    EXPECT_EQ(nodeids(all), (QStringList{"c", "b", "d"}));
    EXPECT_EQ(byNodeid(all, "b")->favoriteDate, 200);
    EXPECT_EQ(byNodeid(all, "b")->useDate, 300);
    EXPECT_EQ(byNodeid(all, "b")->name, QStringLiteral("B2"));
    EXPECT_EQ(byNodeid(all, "c")->useDate, 400);
    EXPECT_FALSE(byNodeid(all, "c")->favoriteDate);
    EXPECT_FALSE(byNodeid(all, "d")->favoriteDate);
    EXPECT_FALSE(byNodeid(all, "a"));  // gone with its marks

    EXPECT_EQ(nodeids(runTask(m_store->getFavorites())), QStringList{"b"});
    // Latest use first: c at 400 comes before b at 300.
    EXPECT_EQ(nodeids(runTask(m_store->getRecentlyUsed())), (QStringList{"c", "b"}));
    EXPECT_EQ(runTask(m_store->getLatestUsedNode())->nodeid, QStringLiteral("c"));
}

TEST_F(AppStorageTest, ADuplicateNodeidKeepsTheLaterEntry) {
    // Three entries but two distinct nodeids, so two rows are expected, with a carrying the name
    // from its last entry.
    runTask(m_store->saveNodes({node("a", "first"), node("b"), node("a", "second")}));
    const auto all = runTask(m_store->getAllNodes());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(byNodeid(all, "a")->name, QStringLiteral("second"));
}

TEST_F(AppStorageTest, StaleIdsAndMissingIdsUpdateNothing) {
    runTask(m_store->saveNodes({node("a"), node("b")}));
    const auto before = runTask(m_store->getAllNodes());
    runTask(m_store->saveNodes({node("a"), node("b")}));  // ids move on at every replacement

    // This copy holds the id from before the second save, which no row has any more. The update
    // must miss rather than fall back on the nodeid.
    Node stale = *byNodeid(before, "a");
    stale.favoriteDate = 999;
    runTask(m_store->updateNode(stale));
    // Built by hand and so without an id; its nodeid b does exist, which shows that the nodeid
    // alone selects nothing.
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
    runTask(m_store->saveNodes({}));
    const auto after = runTask(m_store->getAllNodes());
    EXPECT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Whole nodes are compared, so a save that rewrote the rows or lost the marks of a would
        // show.
        EXPECT_EQ(after[i], before[i]);
    }
}

TEST_F(AppStorageTest, RecentUseCanBeClearedAndNoUseMeansNoLatestNode) {
    runTask(m_store->saveNodes({node("a"), node("b")}));
    // Nodes exist but none has been used yet, and that must give no node rather than the first
    // one.
    EXPECT_FALSE(runTask(m_store->getLatestUsedNode()));
    mark("a", 5, 10);
    mark("b", std::nullopt, 20);
    EXPECT_EQ(runTask(m_store->getLatestUsedNode())->nodeid, QStringLiteral("b"));
    runTask(m_store->clearRecentUse());
    EXPECT_FALSE(runTask(m_store->getLatestUsedNode()));
    EXPECT_EQ(nodeids(runTask(m_store->getFavorites())), QStringList{"a"});  // favorites stay
}

TEST_F(AppStorageTest, TextIsBoundNeverSpliced) {
    // Both texts carry quotes that would end an SQL literal if they were pasted into the
    // statement. They must come back unchanged, next to an intact second row.
    Node evil = node("x'); DROP TABLE nodes; --", "名前 \" ' ;");
    runTask(m_store->saveNodes({evil, node("y")}));
    const auto all = runTask(m_store->getAllNodes());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].nodeid, evil.nodeid);
    EXPECT_EQ(all[0].name, evil.name);
}

TEST_F(AppStorageTest, ASecondOpenIsAnError) {
    // SetUp has already opened this store, so even a different path is refused.
    EXPECT_THROW(runTask(m_store->open(m_dir.filePath(QStringLiteral("other.db")))), AppStorageError);
}

TEST_F(AppStorageTest, TheDatabaseLivesUnderTheDocumentsFolder) {
    EXPECT_EQ(AppStorage::databasePath(QStringLiteral("/home/u/Documents")),
              QStringLiteral("/home/u/Documents/DB/velunar.db"));
    // With no documents folder the path is relative to the current directory.
    EXPECT_EQ(AppStorage::databasePath(std::nullopt), QStringLiteral("DB/velunar.db"));

    AppPath::setDocDirForTesting(m_dir.filePath(QStringLiteral("docs")));
    AppStorage store;
    runTask(store.ensureInitialized());
    // The override is shared by the whole process, so it is taken back before other tests run.
    AppPath::setDocDirForTesting(std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("docs/DB/velunar.db"))));
}

TEST_F(AppStorageTest, DataSurvivesReopening) {
    runTask(m_store->saveNodes({node("a")}));
    mark("a", 7, std::nullopt);
    // Destroying the first store closes the file, so the second one reads what was really written.
    m_store.reset();
    AppStorage again;
    runTask(again.open(m_dir.filePath(QStringLiteral("DB/velunar.db"))));
    EXPECT_EQ(nodeids(runTask(again.getFavorites())), QStringList{"a"});
}

// A plain test without the fixture, since the fixture would open the store.
TEST(AppStorageUnopened, CallsFailAsErrors) {
    AppStorage store;
    EXPECT_THROW(runTask(store.getAllNodes()), AppStorageError);
}
