#pragma once
// Typed accessors over SPUtils::instance(), one pair per preference key. Setters update the
// in-memory value at once and do not wait for the disk.

#include <QCoroTask>
#include <QString>

#include <functional>

class StorageUtil final {
public:
    StorageUtil() = delete;

    static inline const QString kToken = QStringLiteral("kToken");
    static inline const QString kUserInfo = QStringLiteral("kUserInfo_v5");
    static inline const QString kConfig = QStringLiteral("kConfig");
    static inline const QString kDisplayConfig = QStringLiteral("display_config");
    static inline const QString kBaseUrl = QStringLiteral("kBaseUrl");
    static inline const QString kSmartMode = QStringLiteral("kSmartMode");
    static inline const QString kFreeTrial = QStringLiteral("kFreeTrial");
    static inline const QString kFirstInstall = QStringLiteral("kFirstInstall");
    static inline const QString kGid = QStringLiteral("kGid");
    // The leading space is part of the key as stored by every earlier release.
    static inline const QString kTwclid = QStringLiteral(" kTwclid");
    static inline const QString kBdVid = QStringLiteral("kBdVid");
    static inline const QString kAndroidId = QStringLiteral("kAndroidId");
    static inline const QString kLocale = QStringLiteral("locale_key");
    static inline const QString kTheme = QStringLiteral("theme_key");
    // App settings of the More page (off when absent).
    static inline const QString kAutoConnect = QStringLiteral("kAutoConnect");
    static inline const QString kStartAtLogin = QStringLiteral("kStartAtLogin");

    static QString token();
    static void setToken(const QString& value);
    static bool isLogin();

    // Absent: true when the current language is Simplified Chinese.
    static bool smartMode();
    static void setSmartMode(bool value);

    static bool freeTrial();
    static void setFreeTrial(bool value);

    // Only ever goes from true to false; the argument is ignored.
    static bool firstInstall();
    static void setFirstInstall(bool ignored = false);

    // The optional-upgrade prompt may still be shown for this app version. The setter
    // always stores false; the argument is ignored.
    static bool upgrade();
    static void setUpgrade(bool ignored = false);
    static QString upgradeKey();

    static QString baseUrl();
    static void setBaseUrl(const QString& value);
    static QString defaultBaseUrl();

    static QString gid();
    static void setGid(const QString& value);
    static QString twclid();
    static void setTwclid(const QString& value);
    static QString bdVid();
    static void setBdVid(const QString& value);
    static QString androidId();
    static void setAndroidId(const QString& value);
    // Connect by itself at start (signed in, membership left, a node used before).
    static bool autoConnect();
    static void setAutoConnect(bool value);
    // The app starts when the user signs in to the desktop.
    static bool startAtLogin();
    static void setStartAtLogin(bool value);

    // Clears the token and the user record; everything else survives.
    static QCoro::Task<void> logout();

    // Whether the current display language is Simplified Chinese. The language module
    // installs its own; the default asks the system locale. Empty restores the default.
    static void setSimplifiedChineseHook(std::function<bool()> hook);
    static bool isSimplifiedChinese();

    // The app version the upgrade key is built from; defaults to the build's version.
    static void setAppVersion(const QString& version);
    static QString appVersion();
};
