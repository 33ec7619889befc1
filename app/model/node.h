#pragma once
// One VPN server as the backend lists it, plus the store's row id and the user's marks.

#include "common_utils/network/json.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

struct Node {
    std::optional<qint64> id;            // row id, assigned by the store
    std::optional<qint64> favoriteDate;  // seconds since the epoch; unset = not a favorite
    std::optional<qint64> useDate;       // seconds since the epoch of the last connect
    std::optional<QString> country;
    std::optional<QString> nodeIp;
    std::optional<QString> flag;
    std::optional<QString> ping;
    std::optional<QString> protocal;
    std::optional<QString> uptime;
    std::optional<QString> load;
    std::optional<QString> name;
    std::optional<QString> nodeMethod;
    std::optional<QString> nodePort;
    std::optional<QString> nodeid;
    std::optional<QString> config;
    std::optional<QString> onlineUser;

    // The 13 text keys of a backend entry; nullopt when the entry is not an object or any
    // of its values is neither text nor null.
    static std::optional<Node> fromJson(const Json& json);
    // Every entry, or nullopt when any one is rejected (the whole list is then dropped).
    static std::optional<std::vector<Node>> listFromJson(const Json& list);

    // Row form: "id" only when set; every other column always present, nulls included.
    QVariantMap toMap() const;
    static Node fromMap(const QVariantMap& row);

    // Column names of the row form in table order (without "id").
    static const QStringList& columns();

    bool operator==(const Node&) const = default;
};
