#include "common_utils/storage/sp_utils.h"

#include "common_utils/storage/storage_util.h"

#include <QHash>
#include <QVariant>

// Interim store: memory only until the file-backed one lands.
class PreferenceStore final {
public:
    QHash<QString, QVariant> values;
    QString path;
    tressel::SecureStorage* secure = nullptr;
    QSet<QString> secretKeys;
    bool ready = false;
};

SPMixin::SPMixin(QSet<QString> secretKeys) : m_store(std::make_unique<PreferenceStore>()) {
    m_store->secretKeys = std::move(secretKeys);
}
SPMixin::~SPMixin() = default;

QCoro::Task<void> SPMixin::initSP() {
    m_store->ready = true;
    co_return;
}
bool SPMixin::isReady() const { return m_store->ready; }

QString SPMixin::getString(const QString& key, const QString& defValue) const {
    if (key.isEmpty()) return defValue;
    const auto it = m_store->values.constFind(key);
    if (it == m_store->values.constEnd() || it->typeId() != QMetaType::QString) return defValue;
    return it->toString();
}
QCoro::Task<bool> SPMixin::putString(QString key, QString value) {
    if (key.isEmpty()) co_return false;
    m_store->values.insert(key, value);
    co_return true;
}
bool SPMixin::getBool(const QString& key, bool defValue) const {
    if (key.isEmpty()) return defValue;
    const auto it = m_store->values.constFind(key);
    if (it == m_store->values.constEnd() || it->typeId() != QMetaType::Bool) return defValue;
    return it->toBool();
}
QCoro::Task<bool> SPMixin::putBool(QString key, bool value) {
    if (key.isEmpty()) co_return false;
    m_store->values.insert(key, value);
    co_return true;
}
QCoro::Task<bool> SPMixin::remove(QString key) {
    m_store->values.remove(key);
    co_return true;
}
bool SPMixin::containsKey(const QString& key) const { return m_store->values.contains(key); }
QCoro::Task<bool> SPMixin::flush() { co_return true; }
void SPMixin::setFilePath(QString path) { m_store->path = std::move(path); }
QString SPMixin::filePath() const { return m_store->path; }
void SPMixin::setSecureStorage(tressel::SecureStorage* storage) { m_store->secure = storage; }
const QSet<QString>& SPMixin::secretKeys() const { return m_store->secretKeys; }

SPUtils::SPUtils(QSet<QString> secretKeys) : SPMixin(std::move(secretKeys)) {}
SPUtils& SPUtils::instance() {
    static SPUtils s;
    return s;
}
QCoro::Task<void> SPUtils::initDefaultSP() { co_await instance().initSP(); }
QSet<QString> SPUtils::defaultSecretKeys() { return {StorageUtil::kToken}; }
