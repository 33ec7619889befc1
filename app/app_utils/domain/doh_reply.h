#pragma once
// Reading one DNS-over-HTTPS JSON reply (kept apart from the resolver so it can be fuzzed alone).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

// Four groups of one to three decimal digits, each 0 to 255.
bool isValidIPv4Text(const QString& text);

// What one DoH reply says about a name.
struct DohReply {
    struct Addresses {
        QStringList ips;
    };  // valid A records
    struct Cname {
        QString target;
    };  // first usable CNAME
    struct Failure {
        QString error;
        bool invalidJson = false;
    };
    std::variant<Addresses, Cname, Failure> outcome;

    static DohReply parse(const QByteArray& body, const QString& name);
};
