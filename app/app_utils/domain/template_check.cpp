/*
 * Decides whether a routing template is acceptable, answering with an empty string or the first
 * reason found. The text overload parses and then hands over to the JSON one, which checks
 * inbounds before outbounds.
 */
#include "app/app_utils/domain/template_check.h"

#include "common_utils/network/input_checks.h"
#include "common_utils/network/json_limits.h"

namespace TemplateCheck {

QString problem(const Json& config) {
    if (!config.is_object()) {
        return QStringLiteral("not a JSON object");
    }
    // A template without "inbounds" passes this part; only a list that is present is examined.
    if (auto inbounds = config.find("inbounds"); inbounds != config.end()) {
        if (!inbounds->is_array()) {
            return QStringLiteral("inbounds is not a list");
        }
        for (const Json& in : *inbounds) {
            if (!in.is_object()) {
                return QStringLiteral("an inbound is not an object");
            }
            // A missing type becomes null, which is not equal to "tun", so such an inbound still
            // has to prove a loopback "listen"; if it fails, the message reads "inbound null
            // listens beyond loopback".
            const Json type = in.value("type", Json());
            if (type == "tun") {
                continue;
            }
            // Without "listen" a core may bind every interface; only loopback is ours alone.
            const auto listen = in.find("listen");
            if (listen == in.end() || !listen->is_string()
                || !InputChecks::isLoopbackHost(QString::fromStdString(listen->get<std::string>()))) {
                return QStringLiteral("inbound %1 listens beyond loopback")
                    .arg(QString::fromStdString(type.is_string() ? type.get<std::string>() : type.dump()));
            }
        }
    }
    const auto outbounds = config.find("outbounds");
    if (outbounds == config.end() || !outbounds->is_array()) {
        return QStringLiteral("no outbounds");
    }
    for (const Json& out : *outbounds) {
        // value() throws on anything but an object, so is_object() has to come first. One match is
        // enough, and an empty list falls through to the refusal.
        if (out.is_object() && out.value("type", Json()) == "shadowsocks") {
            return QString();
        }
    }
    return QStringLiteral("no shadowsocks outbound");
}

QString problem(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const Json config = JsonLimits::parse<Json>(utf8);
    // Tested before the other overload, which would report a failed parse as "not a JSON object".
    if (config.is_discarded()) {
        return QStringLiteral("malformed or too deeply nested JSON");
    }
    return problem(config);
}

}  // namespace TemplateCheck
