#pragma once
// Request parameters travel RSA-encrypted in one "signature" field.

#include "common_utils/network/json.h"
#include "common_utils/network/rsa_pem_parser.h"

#include <QString>

class SignatureUtils final {
public:
    // {"signature": rsaEncrypt({"nonce", "fingerprint", "timestamp", ...params})}.
    // Throws when the public key is missing or malformed.
    static Json toSign(const Json& params);
    // The compact JSON text that toSign encrypts (fresh nonce and timestamp each call).
    static std::string signedText(const Json& params);

    // Encrypts with the shipped public key asset; blocks of k bytes joined by ",".
    static QString rsaEncrypt(const QString& text);
    static QString rsaEncrypt(const QByteArray& utf8, const RsaPublicKey& key);
    // Largest slice one RSA block carries for this key (modulus bytes - 11).
    static int blockSize(const RsaPublicKey& key);

    // 8 characters of "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567" from a secure generator.
    static QString generateRandomKey();
    static qint64 getCurrentTimestamp();
};
