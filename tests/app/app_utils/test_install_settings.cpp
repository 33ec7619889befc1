/*
 * Checks that InstallSettings::load() maps the INI groups and keys to its fields, and leaves the
 * analytics id empty when the file does not exist.
 */
#include "app/app_utils/install_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(InstallSettings, ReadFromTheFileBesideTheProgram) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velunar_settings.ini"));
    EXPECT_EQ(InstallSettings::load(path).analyticsAppId, QString());  // no file: everything off

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The id contains colons, which must not be taken as separators: 1:2:windows:3 has to come
    // back whole.
    f.write("[analytics]\napp_id=1:2:windows:3\napi_secret=s3cr3t\n[chat]\nwebsite_id=w-1\n");
    f.close();
    const InstallSettings s = InstallSettings::load(path);
    EXPECT_EQ(s.analyticsAppId, QStringLiteral("1:2:windows:3"));
    EXPECT_EQ(s.analyticsApiSecret, QStringLiteral("s3cr3t"));
    EXPECT_EQ(s.chatWebsiteId, QStringLiteral("w-1"));
    EXPECT_TRUE(InstallSettings::defaultPath().endsWith(QStringLiteral("/velunar_settings.ini")));
}
