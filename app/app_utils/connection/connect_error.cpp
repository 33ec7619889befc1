/*
 * Turns what the host says about a failed call into one of the client's "E" codes, and derives
 * severity and category from a code. A host reply is tried by its own code first, through the
 * channel contract, and by its text second. The text lookup ends in a fixed table that is built
 * once and read afterwards, and whatever finds no match becomes E9999. Nothing else is kept
 * between calls.
 */
#include "app/app_utils/connection/connect_error.h"

#include "contract/vpn_contract.h"

#include <QHash>

namespace {

// The message without one final ".".
QString withoutPeriod(const char* text) {
    QString key = QString::fromUtf8(text);
    if (key.endsWith(QLatin1Char('.'))) key.chop(1);
    return key;
}

// Host messages to codes, for replies that carry no code of ours: our host's own texts from
// the channel contract, and texts older hosts and services send.
const QHash<QString, QString>& messageCodes() {
    namespace start = velunar::contract::start;
    // Keys are stored without their final period, because the lookup strips one from the incoming
    // text as well; an entry added with its period would never match. Several texts may share a
    // code, as the two that map to E3005 do.
    static const QHash<QString, QString> table{
        {QStringLiteral("Failed to connect to VPN"), QStringLiteral("E3001")},
        {QStringLiteral("VPN启动失败"), QStringLiteral("E3001")},
        {withoutPeriod(start::kAlreadyStartedText), QStringLiteral("E3002")},
        {withoutPeriod(start::kLaunchText), QStringLiteral("E3003")},
        {withoutPeriod(start::kNoHostText), QStringLiteral("E3004")},
        {withoutPeriod(start::kPipeText), QStringLiteral("E3005")},
        {withoutPeriod(start::kHandleInfoText), QStringLiteral("E3005")},
        {withoutPeriod(start::kNoStartupText), QStringLiteral("E3006")},
        {QStringLiteral("Velunar high-performance VPN core settings completed. Please restart your computer"),
         QStringLiteral("E3006")},
        {QStringLiteral("Failed to get child process, may not stop process tree properly"), QStringLiteral("E3008")},
        {QStringLiteral("Vpn Service 关闭失败"), QStringLiteral("E3008")},
        {QStringLiteral("Vpn Service 初始化失败"), QStringLiteral("E3009")},
        {QStringLiteral("VPN Service 未初始化"), QStringLiteral("E3009")},
        {QStringLiteral("VPN Service check失败"), QStringLiteral("E3009")},
        {QStringLiteral("VPN启动超时，请重试"), QStringLiteral("E3010")},
        {QStringLiteral("缺少启动参数，请下拉刷新节点"), QStringLiteral("E2005")},
        {QStringLiteral("Failed to read registry key"), QStringLiteral("E4002")},
        {QStringLiteral("Failed to set registry key 'Start'"), QStringLiteral("E4002")},
        {QStringLiteral("Failed to open or write hosts file"), QStringLiteral("E4003")},
        {QStringLiteral("Failed to get Windows directory path"), QStringLiteral("E4004")},
        {withoutPeriod(velunar::contract::reply::kUnknownContactText), QStringLiteral("E9999")},
    };
    return table;
}

}  // namespace

QString ConnectError::fromPlatformMessage(const std::optional<QString>& message) {
    if (!message || message->isEmpty()) {
        return kUnknown;
    }
    // Works on a copy and drops a single period: "Failed to connect to VPN." and the same text
    // without the period both give E3001, while one ending in ".." keeps a period and falls to
    // E9999.
    QString key = *message;
    if (key.endsWith(QLatin1Char('.'))) {
        key.chop(1);
    }
    return messageCodes().value(key, kUnknown);
}

QString ConnectError::fromPlatformError(const std::string& code, const QString& message) {
    if (!code.empty()) {
        // The contract sees code and message together. If it names no code of ours, control falls
        // through to the text table, so an unfamiliar host code can still be resolved by its
        // message.
        if (const auto known = velunar::contract::appErrorCode(code, message.toStdString()))
            return QString::fromStdString(*known);
    }
    return fromPlatformMessage(message);
}

ReportLevel ConnectError::levelForErrorCode(const QString& code) {
    // The prefix decides, so E4002 is a warning and E3001 an error; a new E4 code becomes a
    // warning without a change here.
    return code.startsWith(QStringLiteral("E4")) ? ReportLevel::Warning : ReportLevel::Error;
}

QString ConnectError::category(const QString& code) {
    // E3001 gives "E3". The size test keeps a lone "E" from being passed off as a category.
    return code.size() > 1 ? code.left(2) : QString();
}
