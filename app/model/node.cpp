/*
 * Moves a server record between three shapes: backend JSON, the Node struct and the QVariantMap
 * row. One key table drives the text fields in every direction, while the row id and the two dates
 * exist only in the row form and stay unset after a JSON read. JSON reading is strict and rejects
 * a record over one bad value; row reading is lenient and turns what it cannot read into an unset
 * field.
 */
#include "app/model/node.h"

namespace {

using TextField = std::optional<QString> Node::*;

struct TextKey {
    const char* key;
    TextField field;
};

// Backend keys in the order of the record.
const TextKey kTextKeys[] = {
    {"country", &Node::country},
    {"nodeIp", &Node::nodeIp},
    {"flag", &Node::flag},
    {"ping", &Node::ping},
    {"protocal", &Node::protocal},
    {"uptime", &Node::uptime},
    {"load", &Node::load},
    {"name", &Node::name},
    {"nodeMethod", &Node::nodeMethod},
    {"nodePort", &Node::nodePort},
    {"nodeid", &Node::nodeid},
    {"config", &Node::config},
    {"onlineUser", &Node::onlineUser},
};

// An unset field becomes an invalid QVariant, which readText turns back into nullopt, so unset and
// empty text stay distinct through a row.
QVariant textValue(const std::optional<QString>& v) {
    return v ? QVariant(*v) : QVariant();
}

QVariant intValue(const std::optional<qint64>& v) {
    return v ? QVariant(*v) : QVariant();
}

std::optional<QString> readText(const QVariantMap& row, const char* key) {
    const QVariant v = row.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    // Converts instead of checking the type, so a row that holds the number 443 under "nodePort"
    // reads as "443".
    return v.toString();
}

std::optional<qint64> readInt(const QVariantMap& row, const char* key) {
    const QVariant v = row.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // Text that is not a number reads as unset rather than 0, which would pass for a date at the
    // epoch.
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

std::optional<Node> Node::fromJson(const Json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    Node node;
    for (const auto& [key, field] : kTextKeys) {
        auto it = json.find(key);
        // A missing key and an explicit null both leave the field unset without rejecting the
        // entry.
        if (it == json.end() || it->is_null()) {
            continue;
        }
        // A numeric "nodePort" such as 443 rejects the whole node here, and through listFromJson
        // the whole list.
        if (!it->is_string()) {
            return std::nullopt;
        }
        node.*field = QString::fromStdString(it->get<std::string>());
    }
    return node;
}

std::optional<std::vector<Node>> Node::listFromJson(const Json& list) {
    if (!list.is_array()) {
        return std::nullopt;
    }
    // An empty array gives an empty vector, which callers can tell apart from the nullopt of a
    // rejected list.
    std::vector<Node> out;
    out.reserve(list.size());
    for (const auto& entry : list) {
        auto node = fromJson(entry);
        if (!node) {
            return std::nullopt;
        }
        out.push_back(std::move(*node));
    }
    return out;
}

const QStringList& Node::columns() {
    // Kept by hand next to kTextKeys: a new text field needs its name in both, plus toMap and
    // fromMap changes if it is not text.
    static const QStringList cols = {
        QStringLiteral("country"),    QStringLiteral("nodeIp"),       QStringLiteral("flag"),
        QStringLiteral("ping"),       QStringLiteral("protocal"),     QStringLiteral("uptime"),
        QStringLiteral("load"),       QStringLiteral("name"),         QStringLiteral("nodeMethod"),
        QStringLiteral("nodePort"),   QStringLiteral("nodeid"),       QStringLiteral("config"),
        QStringLiteral("onlineUser"), QStringLiteral("favoriteDate"), QStringLiteral("useDate"),
    };
    return cols;
}

QVariantMap Node::toMap() const {
    QVariantMap row;
    if (id) {
        row.insert(QStringLiteral("id"), *id);
    }
    for (const auto& [key, field] : kTextKeys) {
        row.insert(QLatin1String(key), textValue(this->*field));
    }
    row.insert(QStringLiteral("favoriteDate"), intValue(favoriteDate));
    row.insert(QStringLiteral("useDate"), intValue(useDate));
    return row;
}

Node Node::fromMap(const QVariantMap& row) {
    Node node;
    node.id = readInt(row, "id");
    node.favoriteDate = readInt(row, "favoriteDate");
    node.useDate = readInt(row, "useDate");
    for (const auto& [key, field] : kTextKeys) {
        node.*field = readText(row, key);
    }
    return node;
}
