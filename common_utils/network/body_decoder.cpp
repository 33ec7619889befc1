/*
 * Picks the decoding of a reply from its content type alone, and checks the nesting depth of JSON
 * before the parser sees it.
 */
#include "common_utils/network/body_decoder.h"

#include "common_utils/network/format_exception.h"
#include "common_utils/network/json_limits.h"

bool isJsonContentType(const QString& contentType) {
    // Parameters and case do not matter: "Application/JSON; charset=utf-8" is compared as
    // "application/json".
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("application/json") || mime == QLatin1String("text/json")
           || mime.endsWith(QLatin1String("+json"));
}

Json decodeReplyBody(const QByteArray& body, const QString& contentType) {
    if (isJsonContentType(contentType)) {
        if (body.trimmed().isEmpty()) {
            return Json();
        }
        if (!JsonLimits::withinDepth(body)) {
            throw FormatException("reply body is nested too deeply");
        }
        // With exceptions turned off, the parser reports bad input as a discarded value, which
        // becomes a FormatException below.
        Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (parsed.is_discarded()) {
            throw FormatException("reply body is not valid JSON");
        }
        return parsed;
    }
    if (body.isEmpty()) {
        return Json();
    }
    return Json(QString::fromUtf8(body).toStdString());
}
