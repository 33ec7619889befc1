/*
 * Builds the prefixes at program start from apiVer, which must stay declared ahead of them;
 * system, for example, becomes "/v4/api/system", with no slash at the end.
 */
#pragma once
// Path prefixes of the backend API: "/" + version + group.

#include <QString>

namespace ApiPaths {
inline const QString apiVer = QStringLiteral("v4");
inline const QString system = QStringLiteral("/") + apiVer + QStringLiteral("/api/system");
inline const QString user = QStringLiteral("/") + apiVer + QStringLiteral("/api/user");
inline const QString payment = QStringLiteral("/") + apiVer + QStringLiteral("/api/payment");
inline const QString verification = QStringLiteral("/") + apiVer + QStringLiteral("/api/verification");
}  // namespace ApiPaths
