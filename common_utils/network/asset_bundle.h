#pragma once
// The app's shipped files under data/tressel_assets. Loaded text stays in memory, so only the
// first read of a key touches storage.

#include <QHash>
#include <QString>

#include <optional>

class AssetBundle final {
public:
    // Folder that holds "assets/..."; by default <program folder>/data/tressel_assets.
    static void setRoot(const QString& root);
    static QString root();
    // "assets/data/x.pem" -> absolute path.
    static QString path(const QString& key);
    // The file's text, or nullopt when it cannot be read.
    static std::optional<QString> loadString(const QString& key);
    static void clearCache();
};
