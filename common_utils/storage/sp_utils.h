#pragma once
// The app's key-value preferences: text and flag values, kept in memory and persisted in
// the background. Reads are synchronous once initSP() has completed.

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

namespace tressel {
class SecureStorage;
}

class PreferenceStore;

class SPMixin {
public:
    virtual ~SPMixin();
    SPMixin(const SPMixin&) = delete;
    SPMixin& operator=(const SPMixin&) = delete;

    // Loads every persisted value into memory. Calling it again (after setFilePath) reloads.
    QCoro::Task<void> initSP();
    bool isReady() const;

    QString getString(const QString& key, const QString& defValue = QString()) const;
    QCoro::Task<bool> putString(QString key, QString value);
    bool getBool(const QString& key, bool defValue = false) const;
    QCoro::Task<bool> putBool(QString key, bool value);
    QCoro::Task<bool> remove(QString key);
    bool containsKey(const QString& key) const;

    // Completes once everything written so far has reached the disk (or failed).
    QCoro::Task<bool> flush();

    // Before initSP(). Default: preferences.json in the app's data folder.
    void setFilePath(QString path);
    QString filePath() const;
    // Values of secret keys live here instead of the plain file. Without one they stay
    // in memory for this run only.
    void setSecureStorage(tressel::SecureStorage* storage);
    const QSet<QString>& secretKeys() const;

protected:
    explicit SPMixin(QSet<QString> secretKeys);

private:
    std::unique_ptr<PreferenceStore> m_store;
};

class SPUtils final : public SPMixin {
public:
    static SPUtils& instance();
    // The start-up entry point: initSP() on the single instance.
    static QCoro::Task<void> initDefaultSP();

    // A separate store (tests, tools); the app uses instance().
    explicit SPUtils(QSet<QString> secretKeys = defaultSecretKeys());
    static QSet<QString> defaultSecretKeys();
};
