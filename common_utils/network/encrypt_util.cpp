/*
 * Encrypts the UTF-8 bytes of a text with OpenSSL functions reached through the LibCrypto table,
 * and returns the result as Base64; a wrong key size or a failed step throws.
 */
#include "common_utils/network/encrypt_util.h"

#include "common_utils/network/lib_crypto.h"

#include "velunar_build_settings.h"

#include <memory>
#include <stdexcept>

QString EncryptUtil::aesEncrypt(const QString& text) {
    return aesEncrypt(text, QByteArray(velunar::settings::kAesKey));
}

QString EncryptUtil::aesEncrypt(const QString& text, const QByteArray& key16) {
    if (key16.size() != 16) {
        throw std::invalid_argument("AES-128 needs a 16-byte key");
    }
    const QByteArray plain = text.toUtf8();
    const LibCrypto::Api& ssl = LibCrypto::api();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(ssl.EVP_CIPHER_CTX_free)> ctx(ssl.EVP_CIPHER_CTX_new(),
                                                                           ssl.EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 5 bytes of text become 16, and 16
    // become 32. Empty text still gives one full block.
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    int len1 = 0;
    int len2 = 0;
    const auto* key = reinterpret_cast<const unsigned char*>(key16.constData());
    if (!ctx || ssl.EVP_EncryptInit_ex(ctx.get(), ssl.EVP_aes_128_ecb(), nullptr, key, nullptr) != 1
        || ssl.EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len1,
                                 reinterpret_cast<const unsigned char*>(plain.constData()),
                                 static_cast<int>(plain.size()))
               != 1
        || ssl.EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len1, &len2) != 1) {
        throw std::runtime_error("AES encryption failed");
    }
    // The update step writes len1 bytes and the final step appends len2 after them; the buffer is
    // cut to what was really written.
    out.resize(len1 + len2);
    return QString::fromLatin1(out.toBase64());
}
