#pragma once
// Finds a working API origin at start-up: asks the bootstrap services for candidates, probes
// them in order, adopts and remembers the first that answers, and on the way saves the
// client configuration and refreshes the rule templates. Nothing here fails outward.

#include "common_utils/network/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class DomainUtils final {
public:
    DomainUtils() = delete;

    static inline const QString kSmartTemplate = QStringLiteral("template_windows_smart.json");
    static inline const QString kGlobalTemplate = QStringLiteral("template_windows_global.json");

    static QCoro::Task<void> checkDomain();
    static QCoro::Task<void> backupDomain();
    // Probes the "domain_list" of a bootstrap reply's decoded body.
    static QCoro::Task<void> pingDomain(Json reply);
    static QCoro::Task<void> getRules();

    // "/v2/api/rules/windows/<mode>?t=<ms>"
    static QString rulesPath(const QString& mode);

    // The bootstrap origins (build settings unless a test points them elsewhere).
    struct Origins {
        QString delivery;
        QString backup;
    };
    static Origins origins();
    static void setOriginsForTesting(std::optional<Origins> origins);
};
