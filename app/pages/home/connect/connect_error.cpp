/*
 * Turns the host's error texts into short codes and derives a report level and a category from a
 * code. The text lookup is exact, so a changed wording on the host's side ends in the unknown code
 * until the table follows.
 */
#include "app/pages/home/connect/connect_error.h"

#include <QHash>

namespace {

// The host's messages as it words them, without a final ".".
const QHash<QString, QString>& messageCodes() {
    // Built once, on the first call. Several texts may share a code, as the three service messages
    // under E3009 do, so a code does not lead back to one text. Keys must be entered without their
    // final full stop, or the lookup below cannot match them.
    static const QHash<QString, QString> table{
        {QStringLiteral("Failed to connect to VPN"), QStringLiteral("E3001")},
        {QStringLiteral("VPN启动失败"), QStringLiteral("E3001")},
        {QStringLiteral("sub process already started"), QStringLiteral("E3002")},
        {QStringLiteral("Failed to start core process"), QStringLiteral("E3003")},
        {QStringLiteral("Failed to resolve the node domain name, please pull down to refresh the node list"),
         QStringLiteral("E3004")},
        {QStringLiteral("Failed to create pipe"), QStringLiteral("E3005")},
        {QStringLiteral("Failed to set handle information"), QStringLiteral("E3005")},
        {QStringLiteral("VPN startup failed, please try restarting your computer"), QStringLiteral("E3006")},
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
        {QStringLiteral("Unknown error, please contact the administrator"), QStringLiteral("E9999")},
    };
    return table;
}

}  // namespace

QString ConnectError::fromPlatformMessage(const std::optional<QString>& message) {
    if (!message || message->isEmpty()) {
        return kUnknown;
    }
    QString key = *message;
    // Removes one full stop at most: "Failed to create pipe." becomes the key for E3005, while a
    // text ending in three dots keeps two and is not found.
    if (key.endsWith(QLatin1Char('.'))) {
        key.chop(1);
    }
    return messageCodes().value(key, kUnknown);
}

ReportLevel ConnectError::levelForErrorCode(const QString& code) {
    // Codes beginning with E4, such as E4002, are warnings; E2005, E3001 and E9999 are errors.
    return code.startsWith(QStringLiteral("E4")) ? ReportLevel::Warning : ReportLevel::Error;
}

QString ConnectError::category(const QString& code) {
    // "E3001" gives "E3"; a code shorter than two characters gives an empty text.
    return code.size() > 1 ? code.left(2) : QString();
}
