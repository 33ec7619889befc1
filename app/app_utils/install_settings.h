#pragma once
// Installation settings read at run time from "velunar_settings.ini" beside the program:
// identifiers and secrets that must never be compiled in.
//
//   [analytics]
//   app_id=...
//   api_secret=...
//   [chat]
//   website_id=...

#include <QString>

struct InstallSettings {
    QString analyticsAppId;
    QString analyticsApiSecret;
    QString chatWebsiteId;

    // Missing file or keys give empty values (the features they feed stay off).
    static InstallSettings load(const QString& file = defaultPath());
    static QString defaultPath();
};
