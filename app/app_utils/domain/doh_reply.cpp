/*
 * Turns the body of one DNS-over-HTTPS JSON reply into addresses, an alias to follow, or a
 * failure. The checks run from the outside in: encoding and JSON, then the status, then the answer
 * list, then its single records. Nothing here touches the network or keeps state.
 */
#include "app/app_utils/domain/doh_reply.h"

#include "common_utils/network/json_limits.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

namespace {

QString jsonText(const nlohmann::json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

}  // namespace

bool isValidIPv4Text(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    // At most three digits per group pass, so toInt() below cannot overflow and only the upper
    // bound is left to test.
    if (!shape.match(text).hasMatch()) {
        return false;
    }
    const QStringList groups = text.split(QLatin1Char('.'));
    for (const QString& g : groups) {
        if (g.toInt() > 255) {
            return false;
        }
    }
    return true;
}

DohReply DohReply::parse(const QByteArray& body, const QString& name) {
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // this line. The parser gets the raw bytes.
    const QString text = strict(body);
    nlohmann::json json;
    if (!strict.hasError()) {
        json = JsonLimits::parse<nlohmann::json>(body);
    }
    if (strict.hasError() || !json.is_object()) {
        return {Failure{QString(), true}};
    }
    // A reply without a status is accepted. One that is present must be the number 0: both 3 and
    // the string "0" end as a failure.
    if (auto it = json.find("Status"); it != json.end()) {
        const bool zero = it->is_number() && it->get<double>() == 0.0;
        if (!zero) {
            return {Failure{QStringLiteral("DoH RCODE=") + jsonText(*it) + QStringLiteral(" for ") + name}};
        }
    }
    auto answers = json.find("Answer");
    if (answers == json.end() || !answers->is_array() || answers->empty()) {
        return {Failure{QStringLiteral("DoH no answers for ") + name}};
    }
    QStringList ips;
    QString cname;
    for (const auto& a : *answers) {
        // Malformed records are skipped one by one, so they do not spoil a usable record beside
        // them.
        if (!a.is_object()) {
            continue;
        }
        auto type = a.find("type");
        auto data = a.find("data");
        if (type == a.end() || !type->is_number_integer() || data == a.end() || data->is_null()) {
            continue;
        }
        const auto t = type->get<int64_t>();
        if (t == 1) {
            const QString ip = jsonText(*data);
            if (isValidIPv4Text(ip)) {
                ips << ip;
            }
        } else if (t == 5 && cname.isEmpty()) {
            QString target = jsonText(*data);
            if (target.endsWith(QLatin1Char('.'))) {
                target.chop(1);
            }
            target = target.toLower();  // names compare without case, loops included
            // An alias to the name itself leads nowhere and is ignored; longer loops are found by
            // the resolver, which knows the chain.
            if (!target.isEmpty() && target != name) {
                cname = target;
            }
        }
    }
    // Addresses win over an alias, so a reply that carries both needs no further query.
    if (!ips.isEmpty()) {
        return {Addresses{ips}};
    }
    if (!cname.isEmpty()) {
        return {Cname{cname}};
    }
    return {Failure{QStringLiteral("DoH no A/CNAME records for ") + name}};
}
