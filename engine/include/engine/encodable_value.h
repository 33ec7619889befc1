#pragma once
// Values that travel on method channels: null, bool, 32- and 64-bit integers, double,
// text, byte list, list and map (any value may be a key). Qt-free so the host's session
// code and the Windows build can use it.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace tressel {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using ByteList = std::vector<uint8_t>;

// A map that keeps insertion order, so arguments go out on the wire in the order the
// caller put them in. Keys are unique; lookups are linear (channel maps are small).
// Equality and ordering follow insertion order.
class EncodableMap {
public:
    using value_type = std::pair<EncodableValue, EncodableValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    EncodableMap() = default;
    EncodableMap(std::initializer_list<value_type> items);

    // Defined below, once EncodableValue is complete.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    size_t size() const;
    bool empty() const;

    iterator find(const EncodableValue& key);
    const_iterator find(const EncodableValue& key) const;
    size_t count(const EncodableValue& key) const;
    // Replaces the value of an existing key in place, else appends.
    void insert_or_assign(EncodableValue key, EncodableValue value);
    EncodableValue& operator[](const EncodableValue& key);
    // Throws std::out_of_range("invalid map<K, T> key") when absent.
    const EncodableValue& at(const EncodableValue& key) const;
    void erase(const EncodableValue& key);

    friend bool operator==(const EncodableMap& a, const EncodableMap& b);
    friend bool operator<(const EncodableMap& a, const EncodableMap& b);

private:
    std::vector<value_type> m_items;
};

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, ByteList, EncodableList, EncodableMap>;

// Holds the variant rather than deriving from it: the standard variant's comparison
// operators would otherwise recurse into themselves for this self-containing type.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(std::monostate) {}
    EncodableValue(bool v) : m_value(v) {}
    EncodableValue(int32_t v) : m_value(v) {}
    EncodableValue(int64_t v) : m_value(v) {}
    EncodableValue(double v) : m_value(v) {}
    EncodableValue(std::string v) : m_value(std::move(v)) {}
    EncodableValue(const char* v) : m_value(std::string(v)) {}
    EncodableValue(ByteList v) : m_value(std::move(v)) {}
    EncodableValue(EncodableList v) : m_value(std::move(v)) {}
    EncodableValue(EncodableMap v) : m_value(std::move(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    size_t index() const { return m_value.index(); }

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(m_value);
    }
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&m_value);
    }
    // Throws std::bad_variant_access on another kind.
    template <class T>
    const T& get() const {
        return std::get<T>(m_value);
    }

    const EncodableVariant& variant() const { return m_value; }

    // Integer of either width, for readers that accept both.
    bool toInt64(int64_t& out) const;

    friend bool operator<(const EncodableValue& a, const EncodableValue& b);
    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }

private:
    EncodableVariant m_value;
};

inline EncodableMap::iterator EncodableMap::begin() {
    return m_items.begin();
}
inline EncodableMap::iterator EncodableMap::end() {
    return m_items.end();
}
inline EncodableMap::const_iterator EncodableMap::begin() const {
    return m_items.begin();
}
inline EncodableMap::const_iterator EncodableMap::end() const {
    return m_items.end();
}
inline size_t EncodableMap::size() const {
    return m_items.size();
}
inline bool EncodableMap::empty() const {
    return m_items.empty();
}

// Looks a text key up in a map; nullptr when absent.
const EncodableValue* findKey(const EncodableMap& map, const std::string& key);

// Short readable form for traces and test failures.
std::string describe(const EncodableValue& value);

}  // namespace tressel
