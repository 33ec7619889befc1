#pragma once
// Screen texts by key: one accessor per message key, in the current language. A key
// missing from the current table falls back to its Chinese text.

#include "app_assets/lang_type.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace s_detail {
struct Table;
}

struct MessageEntry {
    const char* key;
    const char* zh;  // also the default of every lookup
    const char* en;  // nullptr when the English table lacks the key
};

class S final {
public:
    // The instance made by the last load(); the Chinese table before the first load.
    // Cheap to copy; a copy keeps the language it was taken in.
    static S current();
    static S of(const QWidget* context);
    // Makes the table of the locale current for all lookups and returns the new S.
    // Tables exist for "en" and "zh_CN"; another name falls back to its language's
    // table, and then to the Chinese defaults.
    static S load(const LocaleId& locale);

    // The canonical name of the table this instance reads ("en", "zh_CN").
    QString localeName() const { return m_localeName; }

    // Lookup by key at run time, for texts chosen by data (tab labels and the like).
    // Parameters stay as written ("{p}"). An unknown key gives an empty text.
    QString text(const QString& key) const;
    static bool hasKey(const QString& key);
    static QStringList keys();
    // What the named table holds for the key, without fallback (tests, tools).
    static std::optional<QString> tableText(const QString& localeName, const QString& key);

    // Tests replace one table, e.g. to drop a key.
    static void setTableForTesting(const QString& localeName, QHash<QString, QString> table);
    static void resetTablesForTesting();

    // The generated key table: key, Chinese text, English text.
    static const MessageEntry* entries(std::size_t* count);

#include "app_assets/s_accessors.inc"

private:
    using Table = s_detail::Table;
    using Args = std::initializer_list<std::pair<QString, QString>>;

    S(std::shared_ptr<const Table> table, QString localeName);
    QString lookup(std::size_t index, Args args) const;
    static QString format(QString text, Args args);

    std::shared_ptr<const Table> m_table;
    QString m_localeName;
};
