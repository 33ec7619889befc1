#pragma once
// Backing of SPMixin: values in memory, one JSON file written on a worker thread with
// QSaveFile, and the values of secret keys in the platform's secure store.

#include "engine/services.h"
#include "engine/completer.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PreferenceFileWriter;

class PreferenceStore final : public QObject {
    Q_OBJECT
public:
    explicit PreferenceStore(QSet<QString> secretKeys);
    ~PreferenceStore() override;

    static QString defaultFilePath();

    QCoro::Task<void> load();
    bool isReady() const { return m_ready; }

    std::optional<QJsonValue> value(const QString& key) const;
    QCoro::Task<bool> put(QString key, QJsonValue value);
    QCoro::Task<bool> remove(QString key);
    QCoro::Task<bool> flush();

    void setFilePath(QString path) { m_path = std::move(path); }
    const QString& filePath() const { return m_path; }
    void setSecureStorage(tressel::SecureStorage* storage) { m_secure = storage; }
    const QSet<QString>& secretKeys() const { return m_secretKeys; }

private:
    struct Waiter {
        quint64 serial;
        tressel::Completer<bool> done;
    };

    QCoro::Task<bool> persistFile();
    void onFileWritten(quint64 serial, bool ok);
    QCoro::Task<bool> persistSecret(QString key, std::optional<QString> value);
    QCoro::Task<void> drainSecrets();
    void resolveSecret(const QString& key, quint64 serial, bool ok);
    QCoro::Task<void> loadSecrets();
    void setAside(const QString& reason);

    QSet<QString> m_secretKeys;
    QString m_path;
    QPointer<tressel::SecureStorage> m_secure;
    bool m_ready = false;
    // False when the file on disk could not be set aside: then it is never overwritten.
    bool m_fileWritable = true;

    QJsonObject m_values;
    QHash<QString, QString> m_secrets;

    std::unique_ptr<PreferenceFileWriter> m_writer;
    quint64 m_fileSerial = 0;
    quint64 m_fileDoneSerial = 0;
    std::vector<Waiter> m_fileWaiters;

    // Secret writes run one at a time, the latest value per key, keys in first-touched order.
    struct SecretWrite {
        std::optional<QString> value;  // nullopt: remove
        quint64 serial;
    };
    QHash<QString, SecretWrite> m_secretPending;
    QStringList m_secretOrder;
    QHash<QString, quint64> m_secretLatest;
    QHash<QString, quint64> m_secretDone;
    QHash<QString, std::vector<Waiter>> m_secretWaiters;
    quint64 m_secretSerial = 0;
    bool m_secretDraining = false;
};

// Writes the latest snapshot it was handed; older unwritten snapshots are skipped.
class PreferenceFileWriter final {
public:
    using Done = std::function<void(quint64 serial, bool ok)>;
    explicit PreferenceFileWriter(Done done);
    ~PreferenceFileWriter();  // writes what is still pending, then stops

    void submit(QString path, QByteArray data, quint64 serial);

    static bool writeAtomically(const QString& path, const QByteArray& data);

private:
    void run();

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    struct Job {
        QString path;
        QByteArray data;
        quint64 serial;
    };
    std::optional<Job> m_pending;
    std::thread m_thread;
};
