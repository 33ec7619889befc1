/*
 * Answers text lookups from per-language tables held in one process-wide registry. load picks the
 * current table, current hands out an S that shares ownership of it, and lookup goes from an entry
 * index to that table's text, then to the zh column, and fills in the parameters last. An S taken
 * earlier keeps its table when load or a test changes the registry.
 */
#include "app_assets/s.h"

#include <QMap>

namespace {

using Table = s_detail::Table;

struct Registry {
    QMap<QString, std::shared_ptr<const Table>> tables;
    // Has to be set again whenever the table stored under currentName is replaced; otherwise
    // current() would go on handing out the old one.
    std::shared_ptr<const Table> currentTable;
    QString currentName;
};

QHash<QString, std::size_t> indexByKey() {
    QHash<QString, std::size_t> index;
    std::size_t count = 0;
    const MessageEntry* e = S::entries(&count);
    index.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) index.insert(QString::fromUtf8(e[i].key), i);
    return index;
}

// Built once on first use. The number it gives for a key is the position in S::entries, the same
// index that lookup and Table::text take.
const QHash<QString, std::size_t>& keyIndex() {
    static const QHash<QString, std::size_t> index = indexByKey();
    return index;
}

}  // namespace

// A language's texts. The built-in tables read their column of the generated entries where
// they stand, so nothing is copied at start; a table a test puts in is a hash of its own.
struct s_detail::Table {
    // A pointer to member that selects zh or en in each entry. Null marks a table whose texts come
    // from the hash below.
    const char* MessageEntry::*column = nullptr;
    QHash<QString, QString> replaced;

    // The text this table holds for the entry, or nothing where it lacks the key.
    std::optional<QString> text(std::size_t index) const {
        std::size_t count = 0;
        const MessageEntry* e = S::entries(&count);
        if (index >= count) return std::nullopt;
        if (column) {
            const char* t = e[index].*column;
            // A null text in the column counts as a missing key, which sends lookup on to the zh
            // text.
            if (!t) return std::nullopt;
            return QString::fromUtf8(t);
        }
        // The hash knows only keys, so the index is turned back into its entry's key first.
        return byKey(QString::fromUtf8(e[index].key));
    }
    std::optional<QString> text(const QString& key) const {
        if (column) {
            const auto it = keyIndex().constFind(key);
            if (it == keyIndex().cend()) return std::nullopt;
            return text(*it);
        }
        return byKey(key);
    }

private:
    std::optional<QString> byKey(const QString& key) const {
        const auto it = replaced.constFind(key);
        if (it == replaced.cend()) return std::nullopt;
        return *it;
    }
};

namespace {

void buildDefaultTables(Registry& r) {
    auto zh = std::make_shared<Table>();
    zh->column = &MessageEntry::zh;
    auto en = std::make_shared<Table>();
    en->column = &MessageEntry::en;
    r.tables.clear();
    r.tables.insert(QStringLiteral("zh_CN"), zh);
    r.tables.insert(QStringLiteral("en"), en);
}

Registry& registry() {
    static Registry r = [] {
        Registry fresh;
        buildDefaultTables(fresh);
        fresh.currentName = QStringLiteral("zh_CN");
        fresh.currentTable = fresh.tables.value(fresh.currentName);
        return fresh;
    }();
    return r;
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
    // The pairs are applied in order, each to the result of the one before, and every occurrence
    // is replaced: with n = 3, "{n} days" becomes "3 days".
    for (const auto& [name, value] : args) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString S::lookup(std::size_t index, Args args) const {
    std::size_t count = 0;
    const MessageEntry* e = entries(&count);
    if (index >= count) return {};
    if (m_table) {
        if (auto t = m_table->text(index)) return format(*t, args);
    }
    // Reached both when there is no current table and when the table lacks the key.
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

// An unknown locale name and a key the table lacks both give nullopt, so a caller cannot tell them
// apart.
std::optional<QString> S::tableText(const QString& localeName, const QString& key) {
    const auto table = registry().tables.value(localeName);
    if (!table) return std::nullopt;
    return table->text(key);
}

void S::setTableForTesting(const QString& localeName, QHash<QString, QString> table) {
    Registry& r = registry();
    auto replaced = std::make_shared<Table>();
    replaced->replaced = std::move(table);
    std::shared_ptr<const Table> shared = std::move(replaced);
    r.tables.insert(localeName, shared);
    // A table replaced under another name stays out of current() until load picks that name.
    if (r.currentName == localeName) r.currentTable = shared;
}

void S::resetTablesForTesting() {
    Registry& r = registry();
    buildDefaultTables(r);
    // currentName survives the reset. If it names a table that only a test had put in, the pointer
    // becomes null and lookups use the zh texts.
    r.currentTable = r.tables.value(r.currentName);
}
