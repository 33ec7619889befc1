/*
 * Reads per-installation identifiers from an INI file, by default beside the executable; without
 * the file, the caller gets a default-constructed InstallSettings.
 */
#include "app/app_utils/install_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

InstallSettings InstallSettings::load(const QString& file) {
    InstallSettings out;
    if (!QFileInfo::exists(file)) {
        return out;
    }
    QSettings ini(file, QSettings::IniFormat);
    // The part before the slash is the INI section: app_id under [analytics]. An absent key yields
    // an empty string.
    out.analyticsAppId = ini.value(QStringLiteral("analytics/app_id")).toString();
    out.analyticsApiSecret = ini.value(QStringLiteral("analytics/api_secret")).toString();
    out.chatWebsiteId = ini.value(QStringLiteral("chat/website_id")).toString();
    return out;
}

QString InstallSettings::defaultPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velunar_settings.ini"));
}
