#include "host/startup/instance_gate.h"

#include "host/platform/environment.h"
#include "host/platform/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velunar {

QString privateRuntimeFolder() {
    // The same folder that receives the core's hand-off file.
    const auto root = platform::defaultRuntimeRoot();
    if (!root || root->empty()) return {};
    const std::string folder = platform::handoffFolder(*root);
    int error = 0;
    // Created 0700; refused when it is not ours.
    if (!platform::createFolders(folder, true, error)) return {};
    return QString::fromStdString(folder);
}

QString windowGateSocketPath(const QString& runtimeFolder) {
    return QDir(runtimeFolder).filePath(QStringLiteral("TRESSEL_RUNNER_WIN32_WINDOW-Velunar.sock"));
}

QString mutexGateLockPath(const QString& runtimeFolder) {
    return QDir(runtimeFolder).filePath(QStringLiteral("VelunarAppMutex.lock"));
}

namespace {
// A folder only this user can enter: its own, not a link, no access for group or others.
bool folderIsPrivate(const QString& folder) {
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#else
    (void)folder;
    return false;
#endif
}
}  // namespace

WindowGateServer::WindowGateServer(QString socketPath, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)) {
    connect(&m_server, &QLocalServer::newConnection, this, &WindowGateServer::onConnection);
}

bool WindowGateServer::listen() {
    // We hold the mutex gate, so a socket file left here is from a dead instance.
    QLocalServer::removeServer(m_path);
    // Only this user may knock. In a folder only this user can enter, the socket is out of
    // everyone else's reach as it is; elsewhere Qt restricts the socket itself, by binding it
    // in a temporary folder and renaming it into place (over a millisecond at every start).
    m_server.setSocketOptions(folderIsPrivate(QFileInfo(m_path).absolutePath()) ? QLocalServer::NoOptions
                                                                                 : QLocalServer::UserAccessOption);
    return m_server.listen(m_path);
}

void WindowGateServer::onConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(QByteArray("pid ") + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
        socket->flush();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One readyRead may bring several lines or half of one; an unfinished line stays
            // buffered until its break arrives. "link abc" emits "abc", and unknown lines are
            // dropped.
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.startsWith(QStringLiteral("link ")))
                    Q_EMIT linkReceived(line.mid(5));
                else if (line == QStringLiteral("show"))
                    Q_EMIT showRequested();
            }
            // Guard against a peer that never sends a line break.
            if (socket->bytesAvailable() > 64 * 1024) socket->abort();
        });
    }
}

std::optional<GateAnswer> knockOnWindowGate(const QString& socketPath, const std::optional<QString>& link,
                                            int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    GateAnswer answer;
    // The connection alone counts as an answer: without a pid line in time, pid stays 0 and the
    // requests still go out. Each wait has its own timeout, so the call can take longer than
    // timeoutMs.
    if (socket.waitForReadyRead(timeoutMs) && socket.canReadLine()) {
        const QByteArray line = socket.readLine().trimmed();
        if (line.startsWith("pid ")) answer.pid = line.mid(4).toLongLong();
    }
    // A line break inside the link would start a second command, so such a link is left out while
    // "show" is still sent.
    if (link && !link->contains(QLatin1Char('\n'))) socket.write("link " + link->toUtf8() + "\n");
    socket.write("show\n");
    socket.flush();
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return answer;
}

MutexGate::MutexGate(QString lockPath) : m_path(std::move(lockPath)) {}

MutexGate::~MutexGate() = default;

MutexGate::Result MutexGate::acquire() {
    if (m_fd) return Result::Acquired;
    const QByteArray path = QFile::encodeName(m_path);
    // O_CLOEXEC keeps programs started later from inheriting the descriptor and holding the lock
    // after this process ends. With O_NOFOLLOW a symlink at the path gives Unavailable.
    platform::Fd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return Result::Unavailable;
    // The lock is the gate, not the file's existence, so a leftover file blocks nobody.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result::HeldByAnother : Result::Unavailable;
    m_fd = std::move(fd);
    return Result::Acquired;
}

}  // namespace velunar
