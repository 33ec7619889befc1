#pragma once
// Connection error codes: "E" + four digits, the first two characters naming the category
// (E1 address, E2 arguments and configuration, E3 tunnel and core, E4 system preparation,
// E9 anything else).

#include "app/app_utils/reporting/error_reporter.h"

#include <QString>

#include <optional>
#include <string>

class ConnectError final {
public:
    ConnectError() = delete;

    // Codes the client raises itself.
    static inline const QString kDomainUnresolved = QStringLiteral("E1002");
    static inline const QString kBadPort = QStringLiteral("E2001");
    static inline const QString kNoMethod = QStringLiteral("E2002");
    static inline const QString kNoLogin = QStringLiteral("E2003");
    static inline const QString kBadTemplate = QStringLiteral("E2004");
    static inline const QString kStopFailed = QStringLiteral("E3008");
    static inline const QString kStartTimeout = QStringLiteral("E3010");
    static inline const QString kUnknown = QStringLiteral("E9999");

    // The host's message to a code: exact and case-sensitive after dropping one trailing
    // "."; anything unknown, empty or absent is E9999.
    static QString fromPlatformMessage(const std::optional<QString>& message);
    // A host error reply to a code: the host's own code when it names one (the channel
    // contract), else the message as above.
    static QString fromPlatformError(const std::string& code, const QString& message);

    // E4 (system preparation) is a warning, the rest are errors.
    static ReportLevel levelForErrorCode(const QString& code);
    // The first two characters, or empty for a code of one character or less.
    static QString category(const QString& code);
};
