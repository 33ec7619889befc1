/*
 * Swaps in a Qt message handler for the object's lifetime, stores each message and passes it on to
 * the former handler. Only one capture may live at a time, because the static handler finds it
 * through a single pointer.
 */
#pragma once
// Collects the debug log lines written while it lives.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class LogCapture final {
public:
    LogCapture() {
        // Set before the handler is installed, so the first message already has a place to go.
        s_self = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }

    QStringList lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    bool containsPrefix(const QString& prefix) const {
        for (const QString& l : m_lines) {
            if (l.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (s_self) {
            s_self->m_lines << msg;
            // Lines of the velunar.http category are stored but not passed on.
            if (s_self->m_previous
                && QLatin1String(ctx.category ? ctx.category : "") != QLatin1String("velunar.http")) {
                s_self->m_previous(type, ctx, msg);
            }
        }
    }

    static inline LogCapture* s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
