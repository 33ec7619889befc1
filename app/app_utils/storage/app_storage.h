#pragma once
// The node database: one SQLite file ("DB/velunar.db" under the documents folder) with one
// table, one connection for the process. Statements run on the storage's own worker thread,
// one after another in the order they were asked for; results come back on the UI thread. Database errors surface as AppStorageError thrown from
// the awaited task. A file that is not a database, or fails its integrity check, is set
// aside under a new name (never deleted) and a fresh store takes its place, at open and
// whenever a statement finds corruption later; the node list returns with the next refresh.

#include "app/model/node.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

class AppStorageError final : public std::runtime_error {
public:
    explicit AppStorageError(const std::string& what, int sqliteCode = 0)
        : std::runtime_error(what), m_code(sqliteCode) {}
    // SQLite's primary result code, 0 when the error did not come from SQLite.
    int sqliteCode() const { return m_code; }

private:
    int m_code;
};

class AppStorage final : public QObject {
    Q_OBJECT
public:
    // The process-wide store; opened once at start-up and never closed.
    static AppStorage& instance();

    explicit AppStorage(QObject* parent = nullptr);
    ~AppStorage() override;

    // Opens (and on first use creates) the database under AppPath's documents folder.
    // A second call is an error.
    QCoro::Task<void> ensureInitialized();
    // The same with an explicit file (tests, tools).
    QCoro::Task<void> open(QString databaseFile);
    // Start-up's form of ensureInitialized(): the open is queued on the worker and this
    // returns at once, so the first frame does not wait for the file. Every statement asked
    // for afterwards runs after the open; if the open failed, each fails with its error.
    void initializeInBackground();
    bool isOpen() const;
    // documents folder / "DB" / "velunar.db"; a missing folder counts as empty text.
    static QString databasePath(const std::optional<QString>& documentsDir);

    QCoro::Task<std::vector<Node>> getAllNodes();
    // Newest favorite first.
    QCoro::Task<std::vector<Node>> getFavorites();
    // Most recent use first.
    QCoro::Task<std::vector<Node>> getRecentlyUsed();
    QCoro::Task<std::optional<Node>> getLatestUsedNode();
    // One transaction: every row deleted, then each node inserted ("OR REPLACE" on nodeid).
    QCoro::Task<void> clearAndInsertNodes(std::vector<Node> nodes);
    // Every column of the row form, where id matches; nothing for a node without id.
    QCoro::Task<void> updateNode(Node node);
    QCoro::Task<void> clearRecentUse();

    // Replaces the stored list with a fresh one from the backend, keeping favorites and use
    // dates by nodeid. An empty list changes nothing.
    QCoro::Task<void> saveNodes(std::vector<Node> fresh);

private:
    template <typename T, typename F>
    QCoro::Task<T> run(F work);
    template <typename F>
    QCoro::Task<void> runVoid(F work);

    struct Connection;
    // Queues the open; the future ends when it has run (its error, if any, inside).
    QFuture<std::exception_ptr> startOpen(const QString& databaseFile);
    std::shared_ptr<Connection> m_conn;
    bool m_opening = false;
    QThreadPool m_worker;
};
