/*
 * Gives PreferenceStore a typed surface: getters fall back to the caller's default, and setters
 * wrap the value as JSON and hand back the store's task. Empty keys are turned away here and do
 * not reach the store. SPUtils adds the single shared instance and the default set of secret keys.
 */
#include "common_utils/storage/sp_utils.h"

#include "common_utils/storage/preference_store.h"
#include "common_utils/storage/storage_util.h"

SPMixin::SPMixin(QSet<QString> secretKeys) : m_store(std::make_unique<PreferenceStore>(std::move(secretKeys))) {}
SPMixin::~SPMixin() = default;

QCoro::Task<void> SPMixin::initSP() {
    return m_store->load();
}
bool SPMixin::isReady() const {
    return m_store->isReady();
}

// The default is also returned before loading has finished and when the stored value is not text,
// so a flag saved under this key reads as absent.
QString SPMixin::getString(const QString& key, const QString& defValue) const {
    if (key.isEmpty()) return defValue;
    const auto v = m_store->value(key);
    return v && v->isString() ? v->toString() : defValue;
}

QCoro::Task<bool> SPMixin::putString(QString key, QString value) {
    // This function is not a coroutine itself, so it needs a small one to return a finished task
    // holding false.
    if (key.isEmpty()) return []() -> QCoro::Task<bool> { co_return false; }();
    return m_store->put(std::move(key), QJsonValue(std::move(value)));
}

bool SPMixin::getBool(const QString& key, bool defValue) const {
    if (key.isEmpty()) return defValue;
    const auto v = m_store->value(key);
    return v && v->isBool() ? v->toBool() : defValue;
}

QCoro::Task<bool> SPMixin::putBool(QString key, bool value) {
    if (key.isEmpty()) return []() -> QCoro::Task<bool> { co_return false; }();
    return m_store->put(std::move(key), QJsonValue(value));
}

QCoro::Task<bool> SPMixin::remove(QString key) {
    if (key.isEmpty()) return []() -> QCoro::Task<bool> { co_return false; }();
    return m_store->remove(std::move(key));
}

bool SPMixin::containsKey(const QString& key) const {
    return !key.isEmpty() && m_store->value(key).has_value();
}
QCoro::Task<bool> SPMixin::flush() {
    return m_store->flush();
}
void SPMixin::setFilePath(QString path) {
    m_store->setFilePath(std::move(path));
}
QString SPMixin::filePath() const {
    // The store fills in its path only during load(), so before that the default is reported here.
    return m_store->filePath().isEmpty() ? PreferenceStore::defaultFilePath() : m_store->filePath();
}
void SPMixin::setSecureStorage(tressel::SecureStorage* storage) {
    m_store->setSecureStorage(storage);
}
const QSet<QString>& SPMixin::secretKeys() const {
    return m_store->secretKeys();
}

SPUtils::SPUtils(QSet<QString> secretKeys) : SPMixin(std::move(secretKeys)) {}

// Built on first use with the default secret keys; it holds no values until initDefaultSP() has
// completed.
SPUtils& SPUtils::instance() {
    static SPUtils s;
    return s;
}

QCoro::Task<void> SPUtils::initDefaultSP() {
    return instance().initSP();
}

// The token is the one key routed to the secure store by default; the others go to the JSON file.
QSet<QString> SPUtils::defaultSecretKeys() {
    return {StorageUtil::kToken};
}
