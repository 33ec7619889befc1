/*
 * Checks how FileManager picks between a writable cache and the JSON files shipped with the
 * program. A read prefers the cached copy, otherwise serves the shipped one and stores it in the
 * cache, and gives empty text when neither exists. The asset root and cache folder are static
 * settings, so the fixture sets them before each test.
 */
#include "app/app_utils/domain/file_manager.h"
#include "common_utils/network/asset_bundle.h"

#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::runTask;

namespace {

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("assets/assets/json"));
        // The bundle root is the outer "assets" folder; the inner "assets/json" belongs to the
        // path looked up beneath it.
        QFile asset(m_dir.filePath(QStringLiteral("assets/assets/json/t.json")));
        ASSERT_TRUE(asset.open(QIODevice::WriteOnly));
        asset.write("{\"shipped\":true}");
        asset.close();
        AssetBundle::setRoot(m_dir.filePath(QStringLiteral("assets")));
        // None of these nested folders exist yet, so a successful write has to create them.
        FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("cache/deep/json")));
    }
    void TearDown() override { FileManager::setCacheDirForTesting(std::nullopt); }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(FileManagerTest, FirstReadServesAndCachesTheShippedCopy) {
    FileManager fm(QStringLiteral("t.json"));
    EXPECT_EQ(runTask(fm.readData()), QStringLiteral("{\"shipped\":true}"));
    EXPECT_EQ(readFile(fm.cachePath()), QStringLiteral("{\"shipped\":true}"));
}

TEST_F(FileManagerTest, TheCachedCopyWinsOnceWritten) {
    FileManager fm(QStringLiteral("t.json"));
    ASSERT_TRUE(runTask(fm.writeData(QStringLiteral("{\"downloaded\":1}"))));
    EXPECT_EQ(runTask(fm.readData()), QStringLiteral("{\"downloaded\":1}"));
    // The second text is shorter, so leftovers of the first would show if the file were not
    // truncated.
    ASSERT_TRUE(runTask(fm.writeData(QStringLiteral("{}"))));
    EXPECT_EQ(runTask(fm.readData()), QStringLiteral("{}"));
}

TEST_F(FileManagerTest, AnUnusableCacheFallsBackToTheAsset) {
    // A plain file where the cache folder should be.
    QFile blocker(m_dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A folder cannot be created beneath a plain file, so caching must fail. The read still
    // succeeds from the asset, while writeData() reports false.
    FileManager::setCacheDirForTesting(m_dir.filePath(QStringLiteral("blocked/json")));
    FileManager fm(QStringLiteral("t.json"));
    EXPECT_EQ(runTask(fm.readData()), QStringLiteral("{\"shipped\":true}"));
    EXPECT_FALSE(runTask(fm.writeData(QStringLiteral("x"))));
}

TEST_F(FileManagerTest, NothingAnywhereGivesEmptyText) {
    EXPECT_EQ(runTask(FileManager(QStringLiteral("missing.json")).readData()), QString());
}
