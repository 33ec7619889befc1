/*
 * Turns asset keys into paths under one root folder and reads their text through a cache, both
 * kept in a single static state that every call shares.
 */
#include "common_utils/network/asset_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

struct AssetState {
    QString root;
    QHash<QString, QString> cache;
};

AssetState& state() {
    static AssetState s;
    return s;
}

}  // namespace

void AssetBundle::setRoot(const QString& root) {
    state().root = root;
    // Keys are relative to the root, so text cached from the old folder would be wrong for the new
    // one.
    state().cache.clear();
}

QString AssetBundle::root() {
    if (state().root.isEmpty()) {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/tressel_assets"));
    }
    return state().root;
}

QString AssetBundle::path(const QString& key) {
    return QDir(root()).filePath(key);
}

std::optional<QString> AssetBundle::loadString(const QString& key) {
    auto& cache = state().cache;
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    QFile file(path(key));
    if (!file.open(QIODevice::ReadOnly)) {
        // A failed read is not cached, so a later call tries the file again.
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    cache.insert(key, text);
    return text;
}

void AssetBundle::clearCache() {
    state().cache.clear();
}
