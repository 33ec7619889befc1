// The diagnostics bundle with canary secrets planted in every source it reads: the host log,
// the app's trace, the stored preferences and the account record. The archive must hold
// every file and none of the canaries.
#include "app/app_utils/diagnostics/diagnostics_bundle.h"
#include "app/app_utils/diagnostics/trace_buffer.h"
#include "app/app_utils/storage/user_info_storage.h"
#include "common_utils/storage/sp_utils.h"
#include "common_utils/storage/storage_util.h"

#include "tests/support/prefs_temp_dir.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// name → content of a ustar archive.
std::map<QString, QByteArray> untar(const QByteArray& tar) {
    std::map<QString, QByteArray> out;
    qsizetype at = 0;
    while (at + 512 <= tar.size()) {
        const QByteArray header = tar.mid(at, 512);
        // Tar ends with zero-filled blocks; stopping here keeps that padding from becoming an
        // entry with an empty name.
        if (header.count('\0') == 512) break;
        const QString name = QString::fromUtf8(header.left(100).constData());
        // The size is octal text in a 12-byte field whose last byte is a terminator, hence 11
        // digits: 00000001750 is 1000 bytes.
        const qint64 size = header.mid(124, 11).toLongLong(nullptr, 8);
        out[name] = tar.mid(at + 512, size);
        // Content is padded to whole blocks. A size of 1000 gives (1000 + 511) / 512 = 2 blocks,
        // so the step is 512 + 1024 = 1536; an empty file steps over its header alone.
        at += 512 + (size + 511) / 512 * 512;
    }
    return out;
}

const char* const kToken = "tok_CANARY_7f3a9b2c4d5e6f708192a3b4c5d6e7f8";
const char* const kUuid = "0b6e4d2c-3f1a-4c8e-a9d7-5e2b1c0fcafe";
const char* const kEmail = "canary.person@example.org";
// Has a prefix and blanks here but is stored as 13800138000, so a plain match on the stored value
// would miss it in the host log.
const char* const kPhone = "+86 138 0013 8000";
// Unlike the other canaries this one goes into no store, only into log text, so redaction has to
// find it by the label before it.
const char* const kPassword = "Canary-Pa55word!";

}  // namespace

TEST(DiagnosticsBundle, CanarySecretsFromEverySourceAreGoneAndTheFilesAreThere) {
    testsupport::PrefsTempDir dir;
    // The path is set before initSP() so that the preferences live in the temp folder from the
    // start.
    SPUtils::instance().setFilePath(dir.filePath(QStringLiteral("prefs.json")));
    testsupport::runTask(SPUtils::instance().initSP());
    StorageUtil::setToken(QString::fromLatin1(kToken));
    StorageUtil::setAutoConnect(true);
    testsupport::runTask(UserInfoStorage::save(Json{{"uuid", kUuid},
                                                     {"email", kEmail},
                                                     {"phonenumber", "13800138000"},
                                                     {"username", "demo"},
                                                     {"expireTime", 4102444800000LL}}));

    // The host log, as the host writes it, with the canaries in messages and details.
    const QString hostLog = dir.filePath(QStringLiteral("vpn_log.txt"));
    {
        // The file closes at the end of this block, so the buffered text is on disk before the
        // bundle reads it.
        QFile f(hostLog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[INFO 20261214_154139] Starting process: core\r\n"
                               "[ERROR 20261214_154140] [E3006] start failed | {\"uuid\":\"%1\",\"password\":\"%2\"}\r\n"
                               "[WARN  20261214_154141] [E4003] user %3 phone %4 token=%5\r\n")
                    .arg(QString::fromLatin1(kUuid), QString::fromLatin1(kPassword), QString::fromLatin1(kEmail),
                         QString::fromLatin1(kPhone), QString::fromLatin1(kToken))
                    .toUtf8());
    }
    // The app's trace, through the message handler.
    TraceBuffer::install();
    qWarning().noquote() << "Authorization: Bearer" << kToken << "for" << kEmail;
    // The uuid stands under two labels with no colon or equals sign; the password follows a colon
    // and a blank.
    qInfo().noquote() << "startVpn uuid" << kUuid << "tunId" << kUuid << "passwd:" << kPassword;
    qInfo().noquote() << "sms to 13800138000 sent";

    DiagnosticsSources sources = DiagnosticsSources::current();
    sources.hostLogPath = hostLog;
    const QString bundle = dir.filePath(QStringLiteral("bundle.tar"));
    const QString error = testsupport::runTask(DiagnosticsBundle::save(sources, bundle));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QFile f(bundle);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray tar = f.readAll();
    // The search runs over the raw archive, headers included. Fragments such as 0fcafe, the end of
    // the uuid, catch a value that was only partly masked.
    for (const char* canary : {kToken, kUuid, kEmail, kPassword, "13800138000", "138 0013 8000", "0fcafe", "CANARY"}) {
        EXPECT_FALSE(tar.contains(canary)) << canary;
        // Folding case on both sides also catches a secret whose letters changed case on the way.
        EXPECT_FALSE(tar.toLower().contains(QByteArray(canary).toLower())) << canary;
    }
    const auto files = untar(tar);
    // An exact count, so an additional file fails here just as a lost one does.
    ASSERT_EQ(files.size(), 4u);
    const QByteArray log = files.at(QStringLiteral("velunar-diagnostics/host_log.txt"));
    // What support needs stays: codes, levels, timestamps.
    EXPECT_TRUE(log.contains("[ERROR 20261214_154140] [E3006] start failed")) << log.constData();
    EXPECT_TRUE(log.contains("[E4003]"));
    // The number goes as a whole and leaves one marker, with the words around it intact.
    EXPECT_TRUE(files.at(QStringLiteral("velunar-diagnostics/app_trace.txt")).contains("sms to [removed] sent"));
    EXPECT_TRUE(files.at(QStringLiteral("velunar-diagnostics/settings.txt")).contains("auto-connect: on"));
    EXPECT_TRUE(files.at(QStringLiteral("velunar-diagnostics/settings.txt")).contains("signed in: yes"));
    EXPECT_TRUE(files.at(QStringLiteral("velunar-diagnostics/versions.txt")).contains("qt: "));
}

TEST(DiagnosticsBundle, RedactionByShapeKeepsTheRest) {
    struct Case {
        QString in;
        QString out;
    };
    // Timestamps, the process id and the port are digits too and must survive, while the 11 digits
    // of the phone number go. A removed value ends at its delimiter: the closing JSON quote and
    // the & stay.
    const Case cases[] = {
        {QStringLiteral("[E3008] vpnStop called"), QStringLiteral("[E3008] vpnStop called")},
        {QStringLiteral("[INFO 20261214_154139] Process 4242 exited with code 3"),
         QStringLiteral("[INFO 20261214_154139] Process 4242 exited with code 3")},
        {QStringLiteral("mail me: a.b@c.io"), QStringLiteral("mail me: [removed]")},
        {QStringLiteral("id 123e4567-e89b-12d3-a456-426614174000 ok"), QStringLiteral("id [removed] ok")},
        {QStringLiteral("{\"token\":\"abc\",\"port\":8388}"), QStringLiteral("{\"token\":\"[removed]\",\"port\":8388}")},
        {QStringLiteral("password=hunter2&x=1"), QStringLiteral("password=[removed]&x=1")},
        {QStringLiteral("call +1 (415) 555-0100 now"), QStringLiteral("call [removed] now")},
        {QStringLiteral("expires 2027-01-13 16:10:16"), QStringLiteral("expires 2027-01-13 16:10:16")},
    };
    // The empty list means no known values, so these cases rest on patterns and labels alone. The
    // check after the loop passes shortSecret and expects SHORTsecret to go, so known values match
    // without regard to case.
    for (const Case& c : cases) EXPECT_EQ(DiagnosticsBundle::redact(c.in, {}), c.out) << c.in.toStdString();
    // Known values go whatever their shape.
    EXPECT_EQ(DiagnosticsBundle::redact(QStringLiteral("user SHORTsecret here"), {QStringLiteral("shortSecret")}),
              QStringLiteral("user [removed] here"));
}

TEST(DiagnosticsBundle, AnUnwritablePlaceIsAReason) {
    QTemporaryDir dir;
    DiagnosticsSources s;
    // Only the temp folder itself exists; save() is expected to report the absent parent folders,
    // not create them.
    const QString error =
        testsupport::runTask(DiagnosticsBundle::save(s, dir.filePath(QStringLiteral("missing/folder/bundle.tar"))));
    EXPECT_FALSE(error.isEmpty());
}
