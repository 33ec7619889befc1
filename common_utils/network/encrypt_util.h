#pragma once

#include <QString>

class EncryptUtil final {
public:
    // AES-128-ECB with PKCS #7 padding under the key shared with the web registration page;
    // Base64 of the cipher text.
    static QString aesEncrypt(const QString& text);
    static QString aesEncrypt(const QString& text, const QByteArray& key16);
};
