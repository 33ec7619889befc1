#pragma once
// The device identity of this install, filled once at start-up and read by the request
// pipeline (the first four fields go out as request headers of the same names).

#include <QCoroTask>
#include <QString>

namespace tressel {
class SecureStorage;
}

class AppDevice final {
public:
    // Empty text / false until ensureInitialized() sets them; start-up may go on before
    // that when the initialiser is slow.
    static inline QString deviceId;
    static inline QString model;
    static inline QString systemVersion;
    static inline QString os;
    static inline QString userAgent;
    static inline bool isXiaomi = false;
    static inline bool isAndroidTv = false;

    // Secure-store key of the persisted device identifier.
    static inline const QString kDeviceIdKey = QStringLiteral("kDeviceId");

    // Fills the fields; never fails (errors go to the debug log). `store` may be null,
    // in which case the machine identifier is used without being persisted.
    static QCoro::Task<void> ensureInitialized(tressel::SecureStorage* store);

    // A machine identifier as stored: one pair of enclosing braces removed when the text
    // is longer than two characters.
    static QString stripBraces(const QString& machineId);

    // Back to the start-up defaults (tests).
    static void reset();

    AppDevice() = delete;
};
