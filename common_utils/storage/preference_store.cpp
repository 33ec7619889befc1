/*
 * Holds preferences in memory and saves them along two paths: a JSON file rewritten whole by a
 * worker thread, and secret keys written one by one to the secure store. load() has to finish
 * before value() returns anything or put() and remove() accept a change. Every write takes a
 * rising serial, and a waiter completes when a write with its serial or a later one ends. The
 * worker shares only the pending job and the stop flag with the caller, and its results return
 * through a queued call.
 */
#include "common_utils/storage/preference_store.h"

#include "engine/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPrefs, "velunar.prefs")

// ---- file writer ----

PreferenceFileWriter::PreferenceFileWriter(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

PreferenceFileWriter::~PreferenceFileWriter() {
    {
        // The flag is set under the mutex so the worker cannot miss it between testing its wait
        // condition and going to sleep, which would leave join() waiting forever.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

// Replaces a job the worker has not picked up yet. That loses nothing for one path, because each
// job holds the full file content: if 5, 6 and 7 arrive while 4 is being written, only 7 is
// written next.
void PreferenceFileWriter::submit(QString path, QByteArray data, quint64 serial) {
    {
        std::lock_guard lock(m_mutex);
        m_pending = Job{std::move(path), std::move(data), serial};
    }
    m_cv.notify_one();
}

void PreferenceFileWriter::run() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(m_mutex);
            // A job still pending at stop is taken and written first; the next pass then finds
            // nothing pending and returns.
            m_cv.wait(lock, [this] { return m_stop || m_pending.has_value(); });
            if (!m_pending) return;  // stopping with nothing left to write
            job = std::exchange(m_pending, std::nullopt);
        }
        // The lock is already released here, so submit() does not wait for the disk. m_done runs
        // on this worker thread.
        const bool ok = writeAtomically(job->path, job->data);
        m_done(job->serial, ok);
    }
}

// QSaveFile writes to a temporary file and commit() renames it over the target, so a failure on
// the way leaves the previous preferences intact.
bool PreferenceFileWriter::writeAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcPrefs) << "cannot create the preferences folder" << info.absolutePath();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPrefs) << "cannot write preferences:" << file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        qCWarning(lcPrefs) << "cannot write preferences:" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcPrefs) << "cannot replace preferences:" << file.errorString();
        return false;
    }
    return true;
}

// ---- store ----

PreferenceStore::PreferenceStore(QSet<QString> secretKeys)
    : m_secretKeys(std::move(secretKeys)),
      m_writer(std::make_unique<PreferenceFileWriter>([this](quint64 serial, bool ok) {
          // Called on the worker thread. Queuing the call to the store's own thread lets the
          // waiters and serials go without a lock, and Qt drops a queued call if the store is
          // destroyed first.
          QMetaObject::invokeMethod(
              this, [this, serial, ok] { onFileWritten(serial, ok); }, Qt::QueuedConnection);
      })) {}

// The writer is reset before any other member goes, because its callback keeps posting to this
// object until the join returns.
PreferenceStore::~PreferenceStore() {
    // Joins the writer after it has written the last snapshot; waiters complete with false.
    m_writer.reset();
}

QString PreferenceStore::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("preferences.json"));
}

// The store may be deleted while a task is suspended, so self is tested after each co_await before
// members are touched again.
QCoro::Task<void> PreferenceStore::load() {
    QPointer self(this);
    // A reload first waits for earlier writes, since the values are cleared below. Each file job
    // carries the path it was submitted with, so a setFilePath() made just before does not
    // redirect it.
    if (m_ready) {
        co_await flush();
        if (!self) co_return;
    }
    m_ready = false;
    m_values = QJsonObject();
    m_secrets.clear();
    m_fileWritable = true;
    if (m_path.isEmpty()) m_path = defaultFilePath();

    QFile file(m_path);
    // A file that does not exist is a normal first start: the values stay empty and nothing is set
    // aside.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            setAside(QStringLiteral("unreadable: ") + file.errorString());
        } else {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            file.close();
            if (error.error != QJsonParseError::NoError) {
                setAside(QStringLiteral("unparsable: ") + error.errorString());
            } else if (!doc.isObject()) {
                setAside(QStringLiteral("not an object"));
            } else {
                m_values = doc.object();
            }
        }
    }

    co_await loadSecrets();
    if (!self) co_return;
    m_ready = true;
}

// Moves the bad file away so that the next save cannot replace it. The first free name wins: if
// preferences.json.corrupt exists, the file becomes preferences.json.corrupt.1, then .2 and so on.
void PreferenceStore::setAside(const QString& reason) {
    QString target = m_path + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(target); ++n) target = m_path + QStringLiteral(".corrupt.%1").arg(n);
    if (QFile::rename(m_path, target)) {
        qCWarning(lcPrefs) << "preferences" << reason << "- moved to" << target << "and starting empty";
    } else {
        // Never write over a file we could not keep a copy of.
        m_fileWritable = false;
        qCWarning(lcPrefs) << "preferences" << reason << "- cannot move it aside; changes stay in memory this run";
    }
}

QCoro::Task<void> PreferenceStore::loadSecrets() {
    QPointer self(this);
    bool migrated = false;
    for (const QString& key : std::as_const(m_secretKeys)) {
        std::optional<QString> plain;
        // Only text counts as a plain copy to migrate; a value of another type under a secret key
        // is not taken over.
        if (const auto v = m_values.value(key); v.isString()) plain = v.toString();

        std::optional<QString> stored;
        if (QPointer<tressel::SecureStorage> secure = m_secure) {
            stored = co_await secure->read(key);
            if (!self) co_return;
        }
        if (stored) {
            m_secrets.insert(key, *stored);
            // A plain copy is a leftover of an older release; the secure value is newer.
            if (m_values.contains(key)) {
                m_values.remove(key);
                migrated = true;
            }
            continue;
        }
        if (!plain) continue;
        m_secrets.insert(key, *plain);
        bool moved = false;
        if (QPointer<tressel::SecureStorage> secure = m_secure) {
            moved = co_await secure->write(key, *plain);
            if (!self) co_return;
        }
        // Only drop the plain copy once the secure store holds it, so the session survives.
        if (moved) {
            m_values.remove(key);
            migrated = true;
            qCInfo(lcPrefs) << "moved" << key << "into the secure store";
        } else {
            qCWarning(lcPrefs) << "could not move" << key << "into the secure store; kept where it was";
        }
    }
    // One save covers all the keys moved in the loop. If it fails, the plain copies remain on disk
    // and the next load removes them, because the secure store then answers for those keys.
    if (migrated) persistFile();
}

std::optional<QJsonValue> PreferenceStore::value(const QString& key) const {
    if (!m_ready) return std::nullopt;
    // Secret keys are answered from m_secrets alone, so a plain copy left in m_values is not
    // returned. An absent key and a store that is not ready both give nullopt.
    if (m_secretKeys.contains(key)) {
        const auto it = m_secrets.constFind(key);
        if (it == m_secrets.constEnd()) return std::nullopt;
        return QJsonValue(*it);
    }
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

// The value in memory changes before the first suspension, so a caller that drops the task still
// reads the new value at once. The result tells only whether it was persisted; a false from a
// failed write does not undo the change.
QCoro::Task<bool> PreferenceStore::put(QString key, QJsonValue value) {
    if (!m_ready) {
        qCWarning(lcPrefs) << "write of" << key << "before the store was opened; ignored";
        co_return false;
    }
    if (m_secretKeys.contains(key)) {
        // The secure store takes text, so a flag or number for a secret key is refused before
        // anything changes.
        if (!value.isString()) co_return false;
        m_secrets.insert(key, value.toString());
        if (m_values.contains(key)) {  // a plain copy that could not be migrated
            m_values.remove(key);
            persistFile();
        }
        co_return co_await persistSecret(key, value.toString());
    }
    m_values.insert(key, value);
    co_return co_await persistFile();
}

QCoro::Task<bool> PreferenceStore::remove(QString key) {
    if (!m_ready) {
        qCWarning(lcPrefs) << "removal of" << key << "before the store was opened; ignored";
        co_return false;
    }
    if (m_secretKeys.contains(key)) {
        m_secrets.remove(key);
        if (m_values.contains(key)) {
            m_values.remove(key);
            persistFile();
        }
        co_return co_await persistSecret(key, std::nullopt);
    }
    m_values.remove(key);
    co_return co_await persistFile();
}

QCoro::Task<bool> PreferenceStore::persistFile() {
    if (!m_fileWritable) co_return false;
    const quint64 serial = ++m_fileSerial;
    // The JSON text is built here, on the caller's side, so the worker does not touch m_values.
    // The waiter can be added after submit() because onFileWritten() arrives through the event
    // loop.
    m_writer->submit(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented), serial);
    // Only the store keeps the completer, so a store deleted meanwhile completes it with false.
    auto result = [&] {
        tressel::Completer<bool> done;
        m_fileWaiters.push_back({serial, done});
        return done.future();
    }();
    co_return co_await result;
}

// A finished write also answers for the snapshots it replaced: serial 7 completes waiters 5, 6 and
// 7 with the same result, while a waiter for 8 is kept.
void PreferenceStore::onFileWritten(quint64 serial, bool ok) {
    m_fileDoneSerial = std::max(m_fileDoneSerial, serial);
    std::vector<Waiter> keep;
    for (auto& w : m_fileWaiters) {
        if (w.serial <= serial) {
            w.done.complete(ok);
        } else {
            keep.push_back(std::move(w));
        }
    }
    m_fileWaiters = std::move(keep);
}

QCoro::Task<bool> PreferenceStore::persistSecret(QString key, std::optional<QString> value) {
    if (!m_secure) {
        qCWarning(lcPrefs) << "no secure store:" << key << "is kept for this run only";
        co_return false;
    }
    const quint64 serial = ++m_secretSerial;
    // A newer value replaces the pending one, but the key keeps its place in the queue. Setting
    // A=1, B=2, A=3 while another key is being written leads to A=3, then B=2.
    m_secretPending.insert(key, {std::move(value), serial});
    m_secretLatest.insert(key, serial);
    if (!m_secretOrder.contains(key)) m_secretOrder.append(key);
    auto result = [&] {
        tressel::Completer<bool> done;
        m_secretWaiters[key].push_back({serial, done});
        return done.future();
    }();
    // A drain already running picks up the new key in its loop; a second one would break the
    // one-write-at-a-time rule.
    if (!m_secretDraining) drainSecrets();
    co_return co_await result;
}

QCoro::Task<void> PreferenceStore::drainSecrets() {
    QPointer self(this);
    m_secretDraining = true;
    while (!m_secretOrder.isEmpty()) {
        const QString key = m_secretOrder.takeFirst();
        // The job leaves the queue before the wait, so a value set for the same key during the
        // write queues the key again and is written afterwards.
        const SecretWrite job = m_secretPending.take(key);
        bool ok = false;
        if (QPointer<tressel::SecureStorage> secure = m_secure) {
            ok = job.value ? co_await secure->write(key, *job.value) : co_await secure->remove(key);
            if (!self) co_return;
        }
        if (!ok) qCWarning(lcPrefs) << "secure store did not keep" << key;
        resolveSecret(key, job.serial, ok);
    }
    m_secretDraining = false;
}

// Serials are shared by all secret keys, but waiters are kept per key, so finishing one key does
// not complete a waiter of another.
void PreferenceStore::resolveSecret(const QString& key, quint64 serial, bool ok) {
    m_secretDone.insert(key, std::max(m_secretDone.value(key), serial));
    auto& waiters = m_secretWaiters[key];
    std::vector<Waiter> keep;
    for (auto& w : waiters) {
        if (w.serial <= serial) {
            w.done.complete(ok);
        } else {
            keep.push_back(std::move(w));
        }
    }
    waiters = std::move(keep);
}

// Starts no write itself; it waits for the last serial issued for the file and for each secret
// key. With nothing outstanding it gives true at once, even if an earlier write failed.
QCoro::Task<bool> PreferenceStore::flush() {
    std::vector<tressel::Completer<bool>::Future> pending;
    if (m_fileDoneSerial < m_fileSerial) {
        tressel::Completer<bool> c;
        m_fileWaiters.push_back({m_fileSerial, c});
        pending.push_back(c.future());
    }
    for (auto it = m_secretLatest.constBegin(); it != m_secretLatest.constEnd(); ++it) {
        if (m_secretDone.value(it.key()) >= it.value()) continue;
        tressel::Completer<bool> c;
        m_secretWaiters[it.key()].push_back({it.value(), c});
        pending.push_back(c.future());
    }
    bool ok = true;
    // The co_await stands before "&& ok" so that the remaining writes are still awaited after one
    // has failed.
    for (auto& f : pending) ok = co_await f && ok;
    co_return ok;
}
