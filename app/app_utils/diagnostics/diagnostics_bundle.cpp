/*
 * Gathers the app's state as text, masks secrets in it and packs the result into a tar archive on
 * disk. The sources are collected first and handed over by value; the archive is then built in
 * memory from four text members, each redacted before its header is written. Reading the log,
 * redacting and writing run on a pool thread that works on its own copy of the sources. The result
 * comes back to the application's thread as a text that is empty on success.
 */
#include "app/app_utils/diagnostics/diagnostics_bundle.h"

#include "app/app_utils/diagnostics/trace_buffer.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/storage/storage_util.h"
#include "common_utils/utils/package_utils.h"
#include "engine/completer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QThreadPool>

#include <algorithm>

namespace {

// Host logs can grow without bound; the tail is what support needs.
constexpr qint64 kHostLogTail = 512 * 1024;

QString readTail(const QString& path) {
    QFile f(path);
    // A log that cannot be opened yields a line saying so instead of an error, so the archive has
    // this member in either case.
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return QStringLiteral("(no host log at %1)\n").arg(path);
    // Of a longer log only the end is read: from 600 KiB the first 88 KiB are skipped. The cut is
    // made by bytes and can fall inside a line or a UTF-8 character.
    if (f.size() > kHostLogTail) f.seek(f.size() - kHostLogTail);
    return QString::fromUtf8(f.readAll());
}

QString lines(const std::vector<std::pair<QString, QString>>& entries) {
    QString out;
    for (const auto& [k, v] : entries) out += k + QStringLiteral(": ") + v + QLatin1Char('\n');
    return out;
}

// One ustar member.
void addMember(QByteArray& tar, const QString& name, const QByteArray& data, qint64 mtime) {
    // The zero fill supplies the fields not set below and the NUL after the name and the numbers.
    QByteArray header(512, '\0');
    // Cut at 99 bytes so the 100-byte name field keeps its terminating NUL.
    const QByteArray n = name.toUtf8().left(99);
    std::copy(n.begin(), n.end(), header.begin());
    auto octal = [&header](int offset, int width, qint64 value) {
        // One digit fewer than the field is wide, which leaves the last byte NUL: 0644 in a width
        // of 8 is written as 0000644.
        const QByteArray text = QByteArray::number(value, 8).rightJustified(width - 1, '0');
        std::copy(text.begin(), text.end(), header.begin() + offset);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, data.size());
    octal(136, 12, mtime);
    // The checksum counts its own field as eight spaces, so they must be in place before the sum
    // is taken, and the digits may go in only afterwards.
    std::fill(header.begin() + 148, header.begin() + 156, ' ');
    header[156] = '0';
    // The literal is split so that the NUL and the digits after it are not read as one octal
    // escape; the explicit length is needed because of that embedded NUL.
    const QByteArray magic("ustar\0" "00", 8);
    std::copy(magic.begin(), magic.end(), header.begin() + 257);
    unsigned sum = 0;
    // Summed as unsigned bytes; where char is signed, a non-ASCII name would otherwise lower the
    // sum.
    for (char c : header) sum += static_cast<unsigned char>(c);
    const QByteArray check = QByteArray::number(sum, 8).rightJustified(6, '0');
    std::copy(check.begin(), check.end(), header.begin() + 148);
    header[154] = '\0';
    tar += header;
    tar += data;
    // Data fills whole 512-byte blocks: 1000 bytes get 24 of padding, 1024 get none.
    if (const int pad = int(data.size() % 512)) tar += QByteArray(512 - pad, '\0');
}

}  // namespace

QString DiagnosticsBundle::redact(QString text, const QStringList& secrets) {
    // Known values first, longest first, so a value inside another goes with it.
    QStringList known;
    for (const QString& s : secrets) {
        // Masking each occurrence of a value of one to three characters would shred ordinary text.
        // The test also drops the empty values that current() passes for missing account fields.
        if (s.trimmed().size() >= 4) known << s.trimmed();
    }
    std::sort(known.begin(), known.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& s : known) text.replace(s, kMask, Qt::CaseInsensitive);

    static const QRegularExpression patterns[] = {
        // key=value / "key": "value" pairs whose key names a secret.
        QRegularExpression(
            QStringLiteral(R"(((?:token|authorization|pragma|password|passwd|pwd|secret|uuid|loginuuid|tunid|email|e-mail|phone|phonenumber|mobile)\w*["']?\s*[:=]\s*["']?)([^"',;&\s}]+))"),
            QRegularExpression::CaseInsensitiveOption),
        // Bearer and similar schemes.
        QRegularExpression(QStringLiteral(R"(((?:bearer|basic)\s+)[A-Za-z0-9._~+/=-]{8,})"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    // Group 1, the key or the scheme, is put back, so token=abc becomes token=[removed] and the
    // reader still sees which field was there.
    for (const QRegularExpression& p : patterns) text.replace(p, QStringLiteral("\\1") + kMask);

    static const QRegularExpression shapes[] = {
        // uuid
        QRegularExpression(QStringLiteral(R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b)")),
        // e-mail
        QRegularExpression(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})")),
        // JSON web tokens and other long opaque strings
        QRegularExpression(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)?)")),
        QRegularExpression(QStringLiteral(R"(\b[A-Za-z0-9_-]{32,}\b)")),
        // phone numbers: 7 to 15 digits, optionally with + and separators, not part of a
        // longer number (timestamps and codes of the log keep their shape: they have no
        // separators and are checked by length below)
        QRegularExpression(QStringLiteral(R"((?<![\w.])\+?\d[\d ()-]{6,18}\d(?![\w.]))")),
    };
    for (int i = 0; i < int(std::size(shapes)); ++i) {
        // This index depends on the order of shapes: the first four are replaced outright, the
        // phone shape needs the checks below. A new plain shape has to go before the phone one,
        // and this limit has to move with it.
        if (i < 4) {
            text.replace(shapes[i], kMask);
            continue;
        }
        // Phone-shaped: keep log timestamps (yyyyMMdd_HHmmss, yyyy-MM-dd) and short codes.
        QString out;
        // End of the text already copied to out. A match passed over by continue does not move it,
        // so that match is copied unchanged with the next piece or with the tail.
        qsizetype last = 0;
        auto it = shapes[i].globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString digits = m.captured(0).remove(QRegularExpression(QStringLiteral("[^0-9]")));
            static const QRegularExpression date(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}\b)"));
            // A date with the hour after it matches as far as the hour and has ten digits, so the
            // length test alone would take it for a phone number.
            const bool dateLike = date.match(m.captured(0)).hasMatch();
            if (digits.size() < 7 || digits.size() > 15 || dateLike) continue;
            out += text.mid(last, m.capturedStart(0) - last) + kMask;
            last = m.capturedEnd(0);
        }
        out += text.mid(last);
        text = out;
    }
    return text;
}

QByteArray DiagnosticsBundle::build(const DiagnosticsSources& s) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray tar;
    auto add = [&](const QString& name, const QString& text) {
        // Members enter the archive through this lambda, which keeps redaction in one place; the
        // size in the header is that of the redacted bytes.
        addMember(tar, name, redact(text, s.secrets).toUtf8(), now);
    };
    add(QStringLiteral("velunar-diagnostics/host_log.txt"), readTail(s.hostLogPath));
    add(QStringLiteral("velunar-diagnostics/app_trace.txt"), s.trace.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    add(QStringLiteral("velunar-diagnostics/versions.txt"), lines(s.versions));
    add(QStringLiteral("velunar-diagnostics/settings.txt"), lines(s.settings));
    tar += QByteArray(1024, '\0');  // end of archive
    return tar;
}

QCoro::Task<QString> DiagnosticsBundle::save(DiagnosticsSources sources, QString path) {
    tressel::Completer<QString> done;
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // Reading the log, matching and writing happen off the UI thread; the answer comes back
    // through the event loop.
    QThreadPool::globalInstance()->start([done, app, sources = std::move(sources), path]() mutable {
        QString error;
        // An exception that left the pool thread's function would end the process, so it is turned
        // into the error text.
        try {
            const QByteArray bytes = build(sources);
            // QSaveFile writes to a temporary file and puts it in place on commit, so a failed
            // save leaves a file already at the path as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                error = file.errorString().isEmpty() ? QStringLiteral("cannot write ") + path : file.errorString();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (app) {
            // Queued to the application object, so complete() is called on its thread and not on
            // the worker.
            QMetaObject::invokeMethod(app, [done, error] { done.complete(error.isEmpty() ? QStringLiteral("") : error); },
                                      Qt::QueuedConnection);
        }
    });
    QString error = co_await done.future();
    co_return error;
}

DiagnosticsSources DiagnosticsSources::current() {
    DiagnosticsSources s;
    s.hostLogPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vpn_log.txt"));
    s.trace = TraceBuffer::recent();
    s.versions = {
        {QStringLiteral("app"), PackageUtils::version()},
        {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
        {QStringLiteral("os"), QSysInfo::prettyProductName()},
        {QStringLiteral("kernel"), QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion()},
        {QStringLiteral("cpu"), QSysInfo::currentCpuArchitecture()},
        {QStringLiteral("created"), QDateTime::currentDateTime().toString(Qt::ISODate)},
    };
    const auto info = UserInfoStorage::loadUserInfo();
    s.settings = {
        {QStringLiteral("signed in"), StorageUtil::isLogin() ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("membership seconds left"), QString::number(UserInfoStorage::getTimeOutSeconds())},
        {QStringLiteral("smart mode"), StorageUtil::smartMode() ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("auto-connect"), StorageUtil::autoConnect() ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("start at sign-in"), StorageUtil::startAtLogin() ? QStringLiteral("on") : QStringLiteral("off")},
        {QStringLiteral("api origin"), StorageUtil::baseUrl()},
        {QStringLiteral("first install"), StorageUtil::firstInstall() ? QStringLiteral("yes") : QStringLiteral("no")},
    };
    s.secrets << StorageUtil::token() << UserInfoStorage::loginUuid();
    // Without stored account data the list holds just the token and the login identifier.
    if (info) {
        s.secrets << info->email.value_or(QString()) << info->phonenumber.value_or(QString())
                  << info->uuid.value_or(QString());
    }
    return s;
}
