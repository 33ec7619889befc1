#pragma once
// Starting the app when the user signs in to the desktop. On Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/velunar.desktop) that runs this program; the entry is the
// setting's only truth, so removing it by hand turns the setting off as well.

#include <QString>
#include <QStringList>

class LoginItem {
public:
    struct Options {
        // The autostart folder; <user config folder>/autostart ($XDG_CONFIG_HOME) when empty.
        QString autostartDir;
        // The program to start; this process's executable when empty.
        QString program;
        QStringList arguments;
    };

    static inline const QString kEntryName = QStringLiteral("velunar.desktop");

    explicit LoginItem(Options options = {});

    QString entryPath() const;
    bool isEnabled() const;
    // Writes or removes the entry; false with a reason when the system refused.
    bool setEnabled(bool on, QString* error = nullptr);

    // The entry's text (Exec quoted as the desktop-entry rules ask).
    QString entryText() const;
    static QString quoteExecArgument(const QString& argument);

private:
    Options m_options;
};
