#pragma once
// Reads an RSA public key (modulus, exponent) out of PEM text with a small DER reader of
// our own; encryption itself is left to OpenSSL.

#include <QByteArray>
#include <QString>

struct RsaPublicKey {
    QByteArray modulus;   // unsigned big-endian, leading zero bytes dropped
    QByteArray exponent;  // unsigned big-endian, leading zero bytes dropped
};

class RSAPemParser final {
public:
    // Accepts "BEGIN PUBLIC KEY" (SubjectPublicKeyInfo) and "BEGIN RSA PUBLIC KEY" (PKCS #1).
    // Throws FormatException with the reader's message on malformed input.
    static RsaPublicKey parsePublicKeyFromPem(const QString& pem);

    // The DER layer alone (also the fuzzing entry).
    static RsaPublicKey parsePkcs1(const QByteArray& der);
    static RsaPublicKey parseSubjectPublicKeyInfo(const QByteArray& der);
};
