/*
 * Keeps one text file per name in a cache folder, backed by the asset bundled under the same name.
 * A read takes the disk copy first and seeds it from the asset when there is none; readTemplate
 * runs TemplateCheck over that result and drops a copy that fails. Seeding and writeData both go
 * through writeWhole, so a file is replaced in one step. The folder override is process-wide and
 * is consulted at each path lookup.
 */
#include "app/app_utils/domain/file_manager.h"

#include "app/app_utils/domain/template_check.h"
#include "common_utils/network/asset_bundle.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <stdexcept>

namespace {

std::optional<QString>& cacheOverride() {
    static std::optional<QString> dir;
    return dir;
}

// QSaveFile writes to a temporary file and commit() moves it over the target, so any failure
// before that leaves the old file intact. error must not be null; it is set only when the result
// is false.
bool writeWhole(const QString& path, const QString& text, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    // Compared in bytes, not QString units: "é" is one unit but two UTF-8 bytes. After a short
    // write commit() is skipped and the temporary is discarded.
    if (file.write(utf8) != utf8.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

FileManager::FileManager(QString name) : m_name(std::move(name)) {}

QString FileManager::cacheDir() {
    if (cacheOverride()) {
        return *cacheOverride();
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("json"));
}

void FileManager::setCacheDirForTesting(std::optional<QString> dir) {
    cacheOverride() = std::move(dir);
}

QString FileManager::cachePath() const {
    return QDir(cacheDir()).filePath(m_name);
}

QCoro::Task<QString> FileManager::readData() {
    const QString assetKey = QStringLiteral("assets/json/") + m_name;
    try {
        const QString path = cachePath();
        if (!QDir().mkpath(cacheDir())) {
            throw std::runtime_error("cannot create " + cacheDir().toStdString());
        }
        QFile cached(path);
        if (cached.exists()) {
            if (!cached.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(cached.errorString().toStdString());
            }
            // An existing file wins even when it is empty; the asset is not consulted here.
            co_return QString::fromUtf8(cached.readAll());
        }
        const auto asset = AssetBundle::loadString(assetKey);
        if (!asset) {
            throw std::runtime_error("asset " + assetKey.toStdString() + " missing");
        }
        QString error;
        // The asset is already in hand, so a failed write costs only the seeding, which the next
        // read tries again.
        if (!writeWhole(path, *asset, &error)) {
            qDebug().noquote() << QStringLiteral("FileManager.writeData failed (non-fatal): ") + error;
        }
        co_return *asset;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("FileManager.readData cache failed, fallback to asset: ")
                                  + QString::fromUtf8(e.what());
    }
    co_return AssetBundle::loadString(assetKey).value_or(QString());
}

QCoro::Task<QString> FileManager::readTemplate() {
    const QString text = co_await readData();
    const QString problem = TemplateCheck::problem(text);
    if (problem.isEmpty()) {
        co_return text;
    }
    static QSet<QString> logged;
    if (!logged.contains(m_name)) {
        logged.insert(m_name);
        qWarning().noquote()
            << QStringLiteral("template %1 refused (%2); the shipped one is used").arg(m_name, problem);
    }
    // Done on each refusal, not just the logged one: with the file gone, the next readData seeds
    // it from the asset again.
    QFile::remove(cachePath());
    co_return AssetBundle::loadString(QStringLiteral("assets/json/") + m_name).value_or(QString());
}

QCoro::Task<bool> FileManager::writeData(QString text) {
    QString error;
    if (!writeWhole(cachePath(), text, &error)) {
        qDebug().noquote() << QStringLiteral("FileManager.writeData failed: ") + error;
        co_return false;
    }
    co_return true;
}
