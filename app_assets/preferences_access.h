#pragma once
// How language and theme reach the preference store. The app wires these to the
// preferences at start-up; until then (and in tests) values live in memory.

#include <QString>

#include <functional>
#include <optional>

struct PreferencesAccess final {
    using Reader = std::function<std::optional<QString>(const QString& key)>;
    using Writer = std::function<void(const QString& key, const QString& value)>;

    static void set(Reader reader, Writer writer);
    // Back to the in-memory store, emptied.
    static void reset();
    static std::optional<QString> read(const QString& key);
    static void write(const QString& key, const QString& value);

    PreferencesAccess() = delete;
};
