#pragma once
// The node database: one SQLite file ("DB/velunar.db" under the documents folder) with one
// table, one connection for the process. Statements run on the storage's own worker thread,
// one after another in the order they were asked for; results come back on the UI thread.
// Database errors surface as AppStorageError thrown from the awaited task.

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
    using std::runtime_error::runtime_error;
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
    // What the worker thread owns; touched by the worker's jobs only (one at a time), except
    // the open flag.
    struct Connection;

    template <typename T, typename F>
    QCoro::Task<T> run(F work);
    template <typename F>
    QCoro::Task<void> runVoid(F work);
    // Queues the open; the future ends when it has run (its error, if any, inside).
    QFuture<std::exception_ptr> startOpen(const QString& databaseFile);

    std::shared_ptr<Connection> m_connection;
    bool m_opening = false;
    QThreadPool m_worker;
};
