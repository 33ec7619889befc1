#pragma once
// How reply bodies are decoded: JSON content types as JSON, anything else as its text.

#include "common_utils/network/json.h"

#include <QByteArray>
#include <QString>

// Throws FormatException for JSON content that does not parse. An empty body is null.
Json decodeReplyBody(const QByteArray& body, const QString& contentType);
bool isJsonContentType(const QString& contentType);
