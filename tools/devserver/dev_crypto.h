#pragma once
// The service side of the request signature: RSA private-key decryption, plus the small
// secrets the stand-in hands out (tokens, codes, password hashes).

#include <openssl/evp.h>

#include <optional>
#include <string>

namespace devserver {

class DevCrypto final {
public:
    explicit DevCrypto(const std::string& privateKeyPemPath);
    ~DevCrypto();
    DevCrypto(const DevCrypto&) = delete;
    DevCrypto& operator=(const DevCrypto&) = delete;

    // Base64 blocks joined by "," -> the concatenated plain bytes; nullopt when any block fails.
    std::optional<std::string> decryptSignature(const std::string& signature) const;

    static std::string randomHex(int bytes);
    static std::string randomDigits(int count);
    static std::string hashPassword(const std::string& password, const std::string& saltHex);
    static std::optional<std::string> base64Decode(const std::string& text);

private:
    EVP_PKEY* m_key = nullptr;
};

}  // namespace devserver
