#include "app_assets/s.h"

#include <QMap>

namespace {

using Table = QHash<QString, QString>;

struct Registry {
    QMap<QString, std::shared_ptr<const Table>> tables;
    std::shared_ptr<const Table> currentTable;
    QString currentName;
};

void buildDefaultTables(Registry& r, const MessageEntry* entries, std::size_t count) {
    auto zh = std::make_shared<Table>();
    auto en = std::make_shared<Table>();
    for (std::size_t i = 0; i < count; ++i) {
        zh->insert(QString::fromUtf8(entries[i].key), QString::fromUtf8(entries[i].zh));
        if (entries[i].en) en->insert(QString::fromUtf8(entries[i].key), QString::fromUtf8(entries[i].en));
    }
    r.tables.clear();
    r.tables.insert(QStringLiteral("zh_CN"), zh);
    r.tables.insert(QStringLiteral("en"), en);
}

}  // namespace

namespace {
Registry& registry() {
    static Registry r = [] {
        Registry fresh;
        std::size_t count = 0;
        const MessageEntry* e = S::entries(&count);
        buildDefaultTables(fresh, e, count);
        fresh.currentName = QStringLiteral("zh_CN");
        fresh.currentTable = fresh.tables.value(fresh.currentName);
        return fresh;
    }();
    return r;
}

QHash<QString, std::size_t> indexByKey() {
    QHash<QString, std::size_t> index;
    std::size_t count = 0;
    const MessageEntry* e = S::entries(&count);
    for (std::size_t i = 0; i < count; ++i) index.insert(QString::fromUtf8(e[i].key), i);
    return index;
}

const QHash<QString, std::size_t>& keyIndex() {
    static const QHash<QString, std::size_t> index = indexByKey();
    return index;
}
}  // namespace

S::S(std::shared_ptr<const Table> table, QString localeName)
    : m_table(std::move(table)), m_localeName(std::move(localeName)) {}

S S::current() {
    const Registry& r = registry();
    return S(r.currentTable, r.currentName);
}

S S::of(const QWidget*) {
    return current();
}

S S::load(const LocaleId& locale) {
    Registry& r = registry();
    QString name = locale.name();
    if (!r.tables.contains(name)) {
        // "en_US" reads the "en" table; "zh_TW" finds no table and shows the defaults.
        if (r.tables.contains(locale.languageCode)) name = locale.languageCode;
    }
    r.currentName = name;
    r.currentTable = r.tables.value(name);  // null: every lookup takes its default
    return current();
}

QString S::format(QString text, Args args) {
    for (const auto& [name, value] : args) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString S::lookup(std::size_t index, Args args) const {
    std::size_t count = 0;
    const MessageEntry* e = entries(&count);
    if (index >= count) return {};
    const QString key = QString::fromUtf8(e[index].key);
    if (m_table) {
        const auto it = m_table->constFind(key);
        if (it != m_table->cend()) return format(*it, args);
    }
    return format(QString::fromUtf8(e[index].zh), args);
}

QString S::text(const QString& key) const {
    const auto it = keyIndex().constFind(key);
    if (it == keyIndex().cend()) return {};
    return lookup(*it, {});
}

bool S::hasKey(const QString& key) {
    return keyIndex().contains(key);
}

QStringList S::keys() {
    std::size_t count = 0;
    const MessageEntry* e = entries(&count);
    QStringList out;
    out.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) out << QString::fromUtf8(e[i].key);
    return out;
}

std::optional<QString> S::tableText(const QString& localeName, const QString& key) {
    const auto table = registry().tables.value(localeName);
    if (!table) return std::nullopt;
    const auto it = table->constFind(key);
    if (it == table->cend()) return std::nullopt;
    return *it;
}

void S::setTableForTesting(const QString& localeName, QHash<QString, QString> table) {
    Registry& r = registry();
    auto shared = std::make_shared<const Table>(std::move(table));
    r.tables.insert(localeName, shared);
    if (r.currentName == localeName) r.currentTable = shared;
}

void S::resetTablesForTesting() {
    Registry& r = registry();
    std::size_t count = 0;
    const MessageEntry* e = entries(&count);
    buildDefaultTables(r, e, count);
    r.currentTable = r.tables.value(r.currentName);
}
