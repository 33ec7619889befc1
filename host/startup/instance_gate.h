#pragma once
// Single-instance gates on Linux. The window gate is a local socket that the running
// instance serves once its main window exists; a second start hands it the deep link and
// asks it to show its window. The mutex gate is an exclusive lock on a file. Both live in
// the user's private runtime folder (0700), so no other user can squat or answer them.

#include "host/platform/posix/fd.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <optional>

namespace velunar {

// The private runtime folder's "velunar" folder (the one of the hand-off file), created 0700.
// Empty if unusable.
QString privateRuntimeFolder();

// Server side of the window gate.
class WindowGateServer final : public QObject {
    Q_OBJECT
public:
    explicit WindowGateServer(QString socketPath, QObject* parent = nullptr);
    bool listen();
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    void linkReceived(const QString& link);
    void showRequested();

private:
    void onConnection();
    QString m_path;
    QLocalServer m_server;
};

struct GateAnswer {
    qint64 pid = 0;  // the running instance
};

// Client side: empty when nothing answers. Sends the link (if any) and "show".
std::optional<GateAnswer> knockOnWindowGate(const QString& socketPath, const std::optional<QString>& link,
                                            int timeoutMs = 1000);

// The mutex gate: flock on a lock file, held for the life of the object.
class MutexGate final {
public:
    enum class Result { Acquired, HeldByAnother, Unavailable };
    explicit MutexGate(QString lockPath);
    ~MutexGate();
    MutexGate(const MutexGate&) = delete;
    MutexGate& operator=(const MutexGate&) = delete;
    Result acquire();

private:
    QString m_path;
    platform::Fd m_fd;
};

// Names derived from the main window's class and title, like the Windows window search.
QString windowGateSocketPath(const QString& runtimeFolder);
QString mutexGateLockPath(const QString& runtimeFolder);

}  // namespace velunar
