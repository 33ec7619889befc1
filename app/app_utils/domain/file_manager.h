#pragma once
// The routing-template cache: one file per template in the application cache folder's "json"
// folder, falling back to the copy shipped with the app.

#include <QCoroTask>
#include <QString>

#include <optional>

class FileManager final {
public:
    explicit FileManager(QString name);

    // The cached text; else the shipped asset, which is then cached. Empty text when neither
    // can be read.
    QCoro::Task<QString> readData();
    // readData for a routing template: a cached copy that fails the template check is removed
    // and the shipped one used instead (logged once per template and run).
    QCoro::Task<QString> readTemplate();
    // Replaces the cached file as a whole (never half-written); false when that failed.
    QCoro::Task<bool> writeData(QString text);

    QString cachePath() const;
    // <application cache folder>/json, unless tests point it elsewhere.
    static QString cacheDir();
    static void setCacheDirForTesting(std::optional<QString> dir);

private:
    QString m_name;
};
