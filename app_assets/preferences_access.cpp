/*
 * Sends preference reads and writes to the functions given to set, or to a process-wide hash while
 * none are wired. Each call checks its own function, and set neither moves the hash's values into
 * the new store nor clears them.
 */
#include "app_assets/preferences_access.h"

#include <QHash>

namespace {
struct Access {
    PreferencesAccess::Reader reader;
    PreferencesAccess::Writer writer;
    QHash<QString, QString> memory;
};

Access& access() {
    static Access a;
    return a;
}
}  // namespace

void PreferencesAccess::set(Reader reader, Writer writer) {
    access().reader = std::move(reader);
    access().writer = std::move(writer);
}

void PreferencesAccess::reset() {
    access().reader = {};
    access().writer = {};
    access().memory.clear();
}

std::optional<QString> PreferencesAccess::read(const QString& key) {
    if (access().reader) return access().reader(key);
    const auto it = access().memory.constFind(key);
    // A missing key gives nullopt, which callers can tell from a stored empty text.
    if (it == access().memory.cend()) return std::nullopt;
    return *it;
}

void PreferencesAccess::write(const QString& key, const QString& value) {
    if (access().writer) {
        access().writer(key, value);
        return;
    }
    access().memory.insert(key, value);
}
