// The autostart entry in a temp folder: written, read back, removed, and its Exec line quoted
// so that a program path with blanks, quotes, dollars or percent signs starts that program.
#include "app/app_utils/platform/login_item.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LoginItem, WrittenReadBackAndRemoved) {
    QTemporaryDir dir;
    LoginItem::Options o;
    o.autostartDir = dir.filePath(QStringLiteral("config/autostart"));  // made on first use
    o.program = QStringLiteral("/opt/velunar/velunar");
    LoginItem item(o);
    EXPECT_FALSE(item.isEnabled());
    // Switching off must succeed although neither the entry nor its folder exists yet; the error
    // argument can be left out.
    EXPECT_TRUE(item.setEnabled(false)) << "off when already off is fine";
    QString error;
    ASSERT_TRUE(item.setEnabled(true, &error)) << error.toStdString();
    EXPECT_TRUE(item.isEnabled());
    QFile f(item.entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole text is compared, so any added key or changed order fails. The plain path stays
    // unquoted.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("[Desktop Entry]\n"
                                                             "Type=Application\n"
                                                             "Name=Velunar\n"
                                                             "Exec=/opt/velunar/velunar\n"
                                                             "Terminal=false\n"
                                                             "X-GNOME-Autostart-enabled=true\n"));
    f.close();
    ASSERT_TRUE(item.setEnabled(false, &error));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("config/autostart/velunar.desktop"))));
}

TEST(LoginItem, ExecArgumentsAreQuoted) {
    struct Case {
        QString program;
        QString exec;
    };
    // The two escapes multiply: one backslash in the path becomes two inside the quotes and four
    // in the file, while a quote or dollar sign ends up with two backslashes before it. A percent
    // sign is doubled but does not by itself call for quotes.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/velunar"), QStringLiteral("/usr/bin/velunar")},
        {QStringLiteral("/home/a b/velunar"), QStringLiteral("\"/home/a b/velunar\"")},
        // Inside quotes " ` $ \ take a backslash, and the value escapes backslashes again.
        {QStringLiteral("/home/x\"y/v"), QStringLiteral("\"/home/x\\\\\"y/v\"")},
        {QStringLiteral("/home/$HOME/v"), QStringLiteral("\"/home/\\\\$HOME/v\"")},
        {QStringLiteral("/home/back\\slash/v"), QStringLiteral("\"/home/back\\\\\\\\slash/v\"")},
        // A percent sign would be a field code.
        {QStringLiteral("/home/100%/v"), QStringLiteral("/home/100%%/v")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        LoginItem::Options o;
        o.autostartDir = dir.path();
        o.program = c.program;
        // The text is built without setEnabled(), so no entry has to be written for these cases.
        const QString text = LoginItem(o).entryText();
        // The newlines on both sides pin the full line; without them, an unquoted path followed by
        // stray text would still match.
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + c.exec + QStringLiteral("\n"))) << text.toStdString();
    }
}

TEST(LoginItem, AFolderThatCannotBeMadeIsAFailureWithAReason) {
    QTemporaryDir dir;
    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whatever the user's permissions, even for root.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItem::Options o;
    o.autostartDir = dir.filePath(QStringLiteral("file/autostart"));
    LoginItem item(o);
    QString error;
    EXPECT_FALSE(item.setEnabled(true, &error));
    EXPECT_FALSE(error.isEmpty());
    // After the failure the state still reads as off, so a caller can show it as it is.
    EXPECT_FALSE(item.isEnabled());
}
