/*
 * Stores the node list in one SQLite table and runs its SQL on a single worker thread. startOpen()
 * must be queued first; later calls wrap a lambda in run() or runVoid(), which queue it behind the
 * open, give it the shared Connection and bring its value or exception back to the awaiting
 * coroutine. A file found damaged, at opening or during a later statement, is renamed and replaced
 * by an empty one, and the statement runs again. Writes that replace the whole list run in one
 * transaction, so a failure leaves the old rows in place.
 */
#include "app/app_utils/storage/app_storage.h"

#include "common_utils/utils/app_path.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <memory>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcNodeStore, "velunar.nodes")

namespace {

// The UNIQUE nodeid is what makes INSERT OR REPLACE overwrite a node instead of adding it twice.
// favoriteDate and useDate are NULL while a node is unmarked, and the queries for favorites and
// recent nodes test for that.
const char* const kCreateTable =
    "CREATE TABLE nodes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "nodeid TEXT UNIQUE, "
    "country TEXT, "
    "nodeIp TEXT, "
    "flag TEXT, "
    "ping TEXT, "
    "protocal TEXT, "
    "uptime TEXT, "
    "load TEXT, "
    "name TEXT, "
    "nodeMethod TEXT, "
    "nodePort TEXT, "
    "config TEXT, "
    "onlineUser TEXT, "
    "favoriteDate INTEGER, "
    "useDate INTEGER)";

// Columns in the order every SELECT and INSERT below uses.
const char* const kSelectColumns =
    "SELECT id, favoriteDate, useDate, country, nodeIp, flag, ping, protocal, uptime, load, name, "
    "nodeMethod, nodePort, nodeid, config, onlineUser FROM nodes";

// The 15 placeholders follow kTextOrder, then favoriteDate and useDate, as bindRow() fills them.
// If a list names one nodeid twice, the later node replaces the earlier row.
const char* const kInsert =
    "INSERT OR REPLACE INTO nodes (country, nodeIp, flag, ping, protocal, uptime, load, name, nodeMethod, "
    "nodePort, nodeid, config, onlineUser, favoriteDate, useDate) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The id comes last, at index 16, so bindRow() serves this statement unchanged.
const char* const kInsertWithId =
    "INSERT OR REPLACE INTO nodes (country, nodeIp, flag, ping, protocal, uptime, load, name, nodeMethod, "
    "nodePort, nodeid, config, onlineUser, favoriteDate, useDate, id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char* const kUpdate =
    "UPDATE nodes SET country = ?, nodeIp = ?, flag = ?, ping = ?, protocal = ?, uptime = ?, load = ?, name = ?, "
    "nodeMethod = ?, nodePort = ?, nodeid = ?, config = ?, onlineUser = ?, favoriteDate = ?, useDate = ?, id = ? "
    "WHERE id = ?";

using TextField = std::optional<QString> Node::*;
// This order ties the SQL texts to the struct: bindRow() writes these fields from parameter 1 and
// selectNodes() reads them from column 3. Moving an entry without changing the column lists puts
// values into the wrong fields.
const TextField kTextOrder[] = {&Node::country, &Node::nodeIp, &Node::flag,      &Node::ping,       &Node::protocal,
                                &Node::uptime,  &Node::load,   &Node::name,      &Node::nodeMethod, &Node::nodePort,
                                &Node::nodeid,  &Node::config, &Node::onlineUser};

// The mask reduces an extended result code to its primary one, since isDamage() compares primary
// codes: 267 & 0xff is 11, SQLITE_CORRUPT. The message is copied at once, because openChecked()
// closes the connection while the exception is on its way.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw AppStorageError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"),
                          db ? (sqlite3_extended_errcode(db) & 0xff) : 0);
}

// Owns one prepared statement. It must be gone before its connection is closed, as sqlite3_close
// refuses while statements remain; callers keep it in a scope that unwinds first.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        // When preparing fails SQLite leaves m_stmt null, so nothing is lost although the
        // destructor does not run after a throwing constructor.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            fail(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // No value is stored as NULL, while a present but empty text is stored as empty text, so the
    // two stay apart when read back.
    void bindText(int i, const std::optional<QString>& v) {
        if (!v) {
            sqlite3_bind_null(m_stmt, i);
            return;
        }
        const QByteArray utf8 = v->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone before the statement is
        // stepped.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindInt(int i, const std::optional<qint64>& v) {
        if (v) {
            sqlite3_bind_int64(m_stmt, i, *v);
        } else {
            sqlite3_bind_null(m_stmt, i);
        }
    }
    // Binds the row form's 15 columns from index 1; returns the next free index.
    int bindRow(const Node& node) {
        int i = 1;
        for (TextField f : kTextOrder) {
            bindText(i++, node.*f);
        }
        bindInt(i++, node.favoriteDate);
        bindInt(i++, node.useDate);
        return i;
    }
    // True means a row is ready, false that the statement has finished; any other result throws,
    // busy and constraint errors included.
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            fail(m_db, "step");
        }
        return false;
    }
    // A statement must be reset before it can run again. Resetting keeps the bound values, so they
    // are cleared separately and cannot leak into the next row.
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::optional<qint64> columnInt(int c) const {
        // Without the type check NULL would read as 0, and an unmarked node would look like one
        // marked at time 0.
        if (sqlite3_column_type(m_stmt, c) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_int64(m_stmt, c);
    }
    std::optional<QString> columnText(int c) const {
        if (sqlite3_column_type(m_stmt, c) == SQLITE_NULL) {
            return std::nullopt;
        }
        // The text is fetched before its size, so the byte count belongs to the UTF-8 form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, c));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
        // Copied before sqlite3_free, as err belongs to SQLite.
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw AppStorageError(msg, rc & 0xff);
    }
}

// A node list repeats most of its texts (a country and its flag, the port, the method, the
// load figures): equal texts of one read share one string instead of a copy per node. The
// texts that name one node are left out, as they never repeat.
class SharedTexts {
public:
    // QString shares its buffer between copies, so returning the stored text drops the duplicate:
    // with 300 nodes of one country, one buffer remains. Sharing goes by content across columns,
    // so a flag equal to a country shares with it too.
    std::optional<QString> share(TextField field, std::optional<QString> text) {
        if (!text || text->isEmpty() || field == &Node::nodeid || field == &Node::nodeIp || field == &Node::name) {
            return text;
        }
        const auto it = m_seen.constFind(*text);
        if (it != m_seen.cend()) {
            return *it;
        }
        m_seen.insert(*text);
        return text;
    }

private:
    QSet<QString> m_seen;
};

// Expects the columns of kSelectColumns: 0 to 2 are id and the two dates, 3 to 15 the texts in
// kTextOrder. Callers may append only clauses such as WHERE or ORDER BY.
std::vector<Node> selectNodes(sqlite3* db, const std::string& sql) {
    Statement st(db, sql.c_str());
    SharedTexts texts;
    std::vector<Node> out;
    while (st.step()) {
        Node n;
        n.id = st.columnInt(0);
        n.favoriteDate = st.columnInt(1);
        n.useDate = st.columnInt(2);
        int c = 3;
        for (TextField f : kTextOrder) {
            n.*f = texts.share(f, st.columnText(c++));
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Deletes every row and inserts the nodes; the caller holds the transaction.
void replaceRows(sqlite3* db, const std::vector<Node>& nodes) {
    // With AUTOINCREMENT, deleting the rows does not free their numbers: nodes inserted without an
    // id get higher ones, and an id read before the replacement may match no row.
    exec(db, "DELETE FROM nodes");
    {
        Statement plain(db, kInsert);
        // Prepared once, and only when a node brings its own id; fresh lists without ids do not
        // pay for it.
        std::unique_ptr<Statement> withId;
        for (const Node& node : nodes) {
            Statement* st = &plain;
            if (node.id) {
                if (!withId) {
                    withId = std::make_unique<Statement>(db, kInsertWithId);
                }
                st = withId.get();
            }
            const int next = st->bindRow(node);
            if (node.id) {
                st->bindInt(next, node.id);
            }
            st->step();
            st->reset();
        }
    }
}

// Runs body between BEGIN and COMMIT and undoes everything if either the body or the commit
// throws. IMMEDIATE takes the write lock at the start, so a body that reads before it writes, as
// in mergeAll(), cannot find another writer in between. Bodies must not open a transaction of
// their own, since SQLite does not nest them.
template <typename F>
void inTransaction(sqlite3* db, F body) {
    exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        exec(db, "COMMIT");
    } catch (...) {
        // Called directly instead of through exec(), so a failing rollback cannot replace the
        // exception that is rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void insertAll(sqlite3* db, const std::vector<Node>& nodes) {
    inTransaction(db, [&] { replaceRows(db, nodes); });
}

// The refresh merge in one transaction: the marks of the stored rows (favorites and use
// dates, by nodeid) go onto the fresh nodes, which then replace the rows.
void mergeAll(sqlite3* db, std::vector<Node>& fresh) {
    inTransaction(db, [&] {
        // Keyed by nodeid; the pair holds the favorite date first and the use date second.
        std::unordered_map<QString, std::pair<std::optional<qint64>, std::optional<qint64>>> marks;
        {
            Statement st(db,
                         "SELECT nodeid, favoriteDate, useDate FROM nodes "
                         "WHERE favoriteDate IS NOT NULL OR useDate IS NOT NULL");
            while (st.step()) {
                // Rows without a nodeid cannot be matched to a fresh node, so their marks are not
                // carried over.
                if (auto nodeid = st.columnText(0)) {
                    auto& m = marks[*nodeid];
                    // Of two rows with one nodeid (not possible under the unique key) the first wins.
                    if (!m.first) {
                        m.first = st.columnInt(1);
                    }
                    if (!m.second) {
                        m.second = st.columnInt(2);
                    }
                }
            }
        }
        for (Node& n : fresh) {
            // Marks that arrive with the fresh nodes are discarded; only stored ones count. If A
            // is stored as a favorite and the fresh list holds A and B, A keeps its date and B
            // gets none. A stored node absent from the list goes, marks included. Clearing first
            // also lets this body run a second time after a repair.
            n.favoriteDate.reset();
            n.useDate.reset();
            if (!n.nodeid) {
                continue;
            }
            if (auto it = marks.find(*n.nodeid); it != marks.end()) {
                n.favoriteDate = it->second.first;
                n.useDate = it->second.second;
            }
        }
        replaceRows(db, fresh);
    });
}

bool isDamage(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Opens the file, checks it and creates the table on first use. Throws on any failure,
// with the connection closed.
sqlite3* openChecked(const QString& databaseFile) {
    sqlite3* db = nullptr;
    try {
        // SQLite creates the file but not its folder.
        QDir().mkpath(QFileInfo(databaseFile).absolutePath());
        const QByteArray path = databaseFile.toUtf8();
        // NOMUTEX drops SQLite's own locking of the connection, which holds only as long as one
        // thread at a time uses it; the single-thread pool ensures that.
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            fail(db, "open");
        }
        {
            // Reads every page once: a cheap check while the store holds one short table.
            Statement check(db, "PRAGMA quick_check");
            // The first row is "ok" or describes the first problem. The latter is thrown as
            // SQLITE_CORRUPT, so openOrReplace() treats it like damage that SQLite reported
            // itself.
            if (check.step()) {
                const auto verdict = check.columnText(0).value_or(QString());
                if (verdict != QStringLiteral("ok")) {
                    throw AppStorageError("integrity check: " + verdict.toStdString(), SQLITE_CORRUPT);
                }
            }
        }
        Statement version(db, "PRAGMA user_version");
        version.step();
        // A new file has user_version 0. Table and version are written in one transaction, so an
        // interrupted first start leaves neither and the next one creates both.
        if (version.columnInt(0).value_or(0) == 0) {
            exec(db, "BEGIN IMMEDIATE");
            exec(db, kCreateTable);
            exec(db, "PRAGMA user_version = 1");
            exec(db, "COMMIT");
        }
        return db;
    } catch (...) {
        // sqlite3_open_v2 can hand out a connection even when it fails, so it is closed here too;
        // closing null does nothing. Closing also rolls back a transaction left open above.
        sqlite3_close(db);
        throw;
    }
}

// Moves the damaged file (and any journal of it, which must not be replayed into the fresh
// store) to a name of its own. Returns the new name, or empty text when it could not move.
QString setAside(const QString& databaseFile) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = databaseFile + QStringLiteral(".damaged-") + stamp;
    // Two replacements within one second would get the same stamp; the second then ends in "-1",
    // the next in "-2", so an earlier copy is not overwritten.
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = databaseFile + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    }
    if (!QFile::rename(databaseFile, target)) {
        return {};
    }
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        const QString from = databaseFile + QLatin1String(side);
        if (QFileInfo::exists(from)) {
            QFile::rename(from, target + QLatin1String(side));
        }
    }
    return target;
}

// A damaged store is set aside and replaced by a fresh one; what it held is said once.
sqlite3* replaceDamaged(const QString& databaseFile, const AppStorageError& error) {
    // Both callers have closed the connection by now, so the store itself holds no handle on the
    // file while it is renamed.
    const QString kept = setAside(databaseFile);
    const QString what = QString::fromUtf8(error.what());
    if (kept.isEmpty()) {
        qCWarning(lcNodeStore).noquote() << QStringLiteral(
                                                "node database %1 is damaged (%2) and cannot be moved aside; "
                                                "nodes are not stored this run")
                                                .arg(databaseFile, what);
        // Nothing was replaced, so the original damage error goes on to the caller.
        throw error;
    }
    qCWarning(lcNodeStore).noquote() << QStringLiteral(
                                            "node database %1 is damaged (%2); kept as %3 and replaced by a fresh "
                                            "one. Favorite marks and use dates stored in it are lost; the node "
                                            "list returns with the next refresh.")
                                            .arg(databaseFile, what, kept);
    // Calls openChecked() and not openOrReplace(), so a failure of the fresh file is reported
    // instead of starting another round.
    return openChecked(databaseFile);
}

sqlite3* openOrReplace(const QString& databaseFile) {
    try {
        return openChecked(databaseFile);
    } catch (const AppStorageError& e) {
        // A locked file or a missing permission is not damage; the file stays where it is and the
        // error goes to the caller.
        if (!isDamage(e.sqliteCode())) {
            throw;
        }
        return replaceDamaged(databaseFile, e);
    }
}

// What a job sends back: a value on success, otherwise the exception. Carrying the exception as
// data lets it cross from the worker to the coroutine, where it is thrown again.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Stands in for void, which std::optional cannot hold.
struct Unit {};

}  // namespace

// What the worker thread owns; touched by the worker's jobs only (one at a time), except the
// open flag. The connection and its file are replaced when found damaged.
struct AppStorage::Connection {
    sqlite3* db = nullptr;
    QString path;
    std::exception_ptr openError;  // why the open failed, for every later statement
    std::atomic<bool> open{false};
};

AppStorage& AppStorage::instance() {
    static AppStorage* s = new AppStorage();  // lives as long as the process
    return *s;
}

AppStorage::AppStorage(QObject* parent) : QObject(parent), m_conn(std::make_shared<Connection>()) {
    // One thread runs the jobs in the order they were queued, which puts statements behind the
    // open and keeps two of them off the connection at once.
    m_worker.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread instead of ending and restarting it.
    m_worker.setExpiryTimeout(-1);
}

AppStorage::~AppStorage() {
    // Queued jobs must finish first, as they still use the connection that is closed next.
    m_worker.waitForDone();
    sqlite3_close(m_conn->db);
}

bool AppStorage::isOpen() const {
    return m_conn->open.load();
}

template <typename F>
QCoro::Task<void> AppStorage::runVoid(F work) {
    // mutable lets work change what it captured, as saveNodes() needs for its node list.
    auto wrapped = [work = std::move(work)](sqlite3* db) mutable {
        work(db);
        return Unit{};
    };
    co_await run<Unit>(std::move(wrapped));
}

template <typename T, typename F>
QCoro::Task<T> AppStorage::run(F work) {
    // The object may be destroyed while the coroutine waits; the check after co_await notices
    // that.
    QPointer<AppStorage> self(this);
    // Shared with the job, so the promise outlives this coroutine if that ends first.
    auto promise = std::make_shared<QPromise<Outcome<T>>>();
    QFuture<Outcome<T>> future = promise->future();
    promise->start();
    // The connection is read when the job runs, so a job queued behind the open sees it.
    m_worker.start([promise, conn = m_conn, work = std::move(work)]() mutable {
        Outcome<T> out;
        try {
            if (!conn->db) {
                if (conn->openError) {
                    // Statements after a failed open report why it failed, not merely that the
                    // database is closed.
                    std::rethrow_exception(conn->openError);
                }
                throw AppStorageError("the node database is not open");
            }
            try {
                out.value = work(conn->db);
            } catch (const AppStorageError& e) {
                if (!isDamage(e.sqliteCode())) {
                    throw;
                }
                // Found damaged while open: the statement runs again on a fresh store.
                sqlite3_close(conn->db);
                // Cleared before the replacement: if that throws, later jobs find no connection
                // instead of a closed one.
                conn->db = nullptr;
                conn->db = replaceDamaged(conn->path, e);
                // The second run meets an empty table, so reads return nothing and writes start
                // afresh. work must therefore leave its captures usable after a failed first run.
                out.value = work(conn->db);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        promise->addResult(std::move(out));
        promise->finish();
    });
    Outcome<T> out = co_await future;
    if (!self) {
        throw AppStorageError("the node database was closed");
    }
    if (out.error) {
        std::rethrow_exception(out.error);
    }
    // Without an error the job has set value, so it can be taken unchecked.
    co_return std::move(*out.value);
}

// Without a documents folder the path is relative and follows the process's working directory.
QString AppStorage::databasePath(const std::optional<QString>& documentsDir) {
    const QString base = documentsDir.value_or(QString());
    return base.isEmpty() ? QStringLiteral("DB/velunar.db") : QDir(base).filePath(QStringLiteral("DB/velunar.db"));
}

QCoro::Task<void> AppStorage::ensureInitialized() {
    co_await open(databasePath(AppPath::docDir()));
}

// The future is dropped, so a failed open shows only when the first query rethrows the stored
// error.
void AppStorage::initializeInBackground() {
    startOpen(databasePath(AppPath::docDir()));
}

QFuture<std::exception_ptr> AppStorage::startOpen(const QString& databaseFile) {
    // m_opening stays set after a failed open, so a second call throws in that case as well.
    if (m_opening || isOpen()) {
        throw AppStorageError("the node database is already open");
    }
    m_opening = true;
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    QFuture<std::exception_ptr> future = promise->future();
    promise->start();
    m_worker.start([promise, conn = m_conn, databaseFile] {
        try {
            // Stored before opening, since run() needs the path to replace a file found damaged
            // later.
            conn->path = databaseFile;
            conn->db = openOrReplace(databaseFile);
            conn->open = true;
        } catch (...) {
            conn->openError = std::current_exception();
        }
        // A null pointer here means the open succeeded.
        promise->addResult(conn->openError);
        promise->finish();
    });
    return future;
}

QCoro::Task<void> AppStorage::open(QString databaseFile) {
    QFuture<std::exception_ptr> opened = startOpen(databaseFile);
    QPointer<AppStorage> self(this);
    const std::exception_ptr error = co_await opened;
    if (!self) {
        co_return;  // the destructor closes what the worker opened
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// No ORDER BY, so callers must not rely on an order.
QCoro::Task<std::vector<Node>> AppStorage::getAllNodes() {
    return run<std::vector<Node>>([](sqlite3* db) { return selectNodes(db, kSelectColumns); });
}

QCoro::Task<std::vector<Node>> AppStorage::getFavorites() {
    return run<std::vector<Node>>([](sqlite3* db) {
        return selectNodes(db,
                           std::string(kSelectColumns) + " WHERE favoriteDate IS NOT NULL ORDER BY favoriteDate DESC");
    });
}

QCoro::Task<std::vector<Node>> AppStorage::getRecentlyUsed() {
    return run<std::vector<Node>>([](sqlite3* db) {
        return selectNodes(db, std::string(kSelectColumns) + " WHERE useDate IS NOT NULL ORDER BY useDate DESC");
    });
}

// nullopt when no node has a use date, for instance after clearRecentUse().
QCoro::Task<std::optional<Node>> AppStorage::getLatestUsedNode() {
    return run<std::optional<Node>>([](sqlite3* db) -> std::optional<Node> {
        auto rows =
            selectNodes(db, std::string(kSelectColumns) + " WHERE useDate IS NOT NULL ORDER BY useDate DESC LIMIT 1");
        if (rows.empty()) {
            return std::nullopt;
        }
        return std::move(rows.front());
    });
}

// These hand their statement to run() directly: a lambda built inside a co_await expression
// is destroyed twice by GCC 12.
QCoro::Task<void> AppStorage::clearAndInsertNodes(std::vector<Node> nodes) {
    // Unlike saveNodes(), stores the marks exactly as the nodes carry them, and an empty list
    // empties the table.
    return runVoid([nodes = std::move(nodes)](sqlite3* db) { insertAll(db, nodes); });
}

QCoro::Task<void> AppStorage::updateNode(Node node) {
    if (!node.id) {
        // Without an id there is no row to address, so the task completes without queueing a job.
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return runVoid([node = std::move(node)](sqlite3* db) {
        Statement st(db, kUpdate);
        const int next = st.bindRow(node);
        // bindRow() returns 16: index 16 is the id being set, 17 the id in WHERE. An id with no
        // row changes nothing and raises no error.
        st.bindInt(next, node.id);
        st.bindInt(next + 1, node.id);
        st.step();
    });
}

QCoro::Task<void> AppStorage::clearRecentUse() {
    return runVoid([](sqlite3* db) { exec(db, "UPDATE nodes SET useDate = NULL WHERE useDate IS NOT NULL"); });
}

QCoro::Task<void> AppStorage::saveNodes(std::vector<Node> fresh) {
    // An empty refresh keeps the stored list; merging it would delete the rows and their marks.
    if (fresh.empty()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    // One job: the reads of the marks and the replacement see the same rows.
    return runVoid([fresh = std::move(fresh)](sqlite3* db) mutable { mergeAll(db, fresh); });
}
