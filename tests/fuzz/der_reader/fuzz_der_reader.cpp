// Any bytes through the DER reader and the PEM front: a FormatException or a key, never a crash.

#include "common_utils/network/format_exception.h"
#include "common_utils/network/rsa_pem_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        RSAPemParser::parsePkcs1(bytes);
    } catch (const FormatException&) {}
    try {
        RSAPemParser::parseSubjectPublicKeyInfo(bytes);
    } catch (const FormatException&) {}
    try {
        const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\n") + QString::fromLatin1(bytes.toBase64())
                            + QStringLiteral("\n-----END PUBLIC KEY-----\n");
        RSAPemParser::parsePublicKeyFromPem(pem);
        RSAPemParser::parsePublicKeyFromPem(QString::fromUtf8(bytes));
    } catch (const FormatException&) {}
    return 0;
}
