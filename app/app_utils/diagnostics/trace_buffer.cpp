/*
 * Keeps the latest log lines of the process in a bounded queue behind one mutex, since messages
 * can come from several threads. Once installed, the handler formats each Qt message, appends it
 * and passes the original on to the handler that was there before.
 */
#include "app/app_utils/diagnostics/trace_buffer.h"

#include <QDateTime>
#include <QtGlobal>

#include <deque>
#include <mutex>

namespace {

struct Buffer {
    std::mutex mutex;
    std::deque<QString> lines;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

Buffer& buffer() {
    static Buffer* b = new Buffer;  // lives for the process: handlers run until the end
    return *b;
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "D";
    case QtInfoMsg:
        return "I";
    case QtWarningMsg:
        return "W";
    case QtCriticalMsg:
        return "E";
    case QtFatalMsg:
        return "F";
    }
    return "?";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString category = context.category ? QString::fromLatin1(context.category) : QString();
    TraceBuffer::append(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) +
                        QLatin1String(levelName(type)) + QLatin1Char(' ') +
                        (category.isEmpty() || category == QLatin1String("default") ? QString() : category + QStringLiteral(": ")) +
                        message);
    // Copied under the lock but called outside it, so other threads can log while it runs and it
    // may itself use TraceBuffer without a deadlock.
    QtMessageHandler previous;
    {
        std::lock_guard lock(buffer().mutex);
        previous = buffer().previous;
    }
    if (previous) previous(type, context, message);
}

}  // namespace

void TraceBuffer::install() {
    Buffer& b = buffer();
    std::lock_guard lock(b.mutex);
    // A second installation would record our own handler as the previous one, and each message
    // would then be forwarded to itself without end.
    if (b.installed) return;
    b.installed = true;
    b.previous = qInstallMessageHandler(handler);
}

void TraceBuffer::append(const QString& line) {
    Buffer& b = buffer();
    std::lock_guard lock(b.mutex);
    b.lines.push_back(line);
    while (b.lines.size() > size_t(kCapacity)) b.lines.pop_front();
}

QStringList TraceBuffer::recent() {
    Buffer& b = buffer();
    std::lock_guard lock(b.mutex);
    return QStringList(b.lines.begin(), b.lines.end());
}
