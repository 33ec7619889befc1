/*
 * Loads one RSA private key and uses it to turn a signature back into plain bytes: the text is
 * split at commas, and each block is base64-decoded and then decrypted separately. The object owns
 * the key from construction to destruction. The static helpers work without it, drawing random
 * text from OpenSSL and deriving password hashes.
 */
#include "dev_crypto.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace devserver {

DevCrypto::DevCrypto(const std::string& privateKeyPemPath) {
    FILE* f = std::fopen(privateKeyPemPath.c_str(), "rb");
    if (!f) {
        throw std::runtime_error("cannot read private key " + privateKeyPemPath);
    }
    m_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    // Closed before the result is checked, so the throw below leaves no open file behind.
    std::fclose(f);
    if (!m_key) {
        throw std::runtime_error("not a PEM private key: " + privateKeyPemPath);
    }
}

DevCrypto::~DevCrypto() {
    EVP_PKEY_free(m_key);
}

std::optional<std::string> DevCrypto::base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Expects padded text in whole groups of four. Empty text is a failure, not an empty result,
    // so a signature with a trailing comma is refused.
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding may stand only in the last two places; the check further down refuses a
            // letter after it, as in "ab=c".
            if (i < text.size() - 2) {
                return std::nullopt;
            }
            ++padding;
            continue;
        }
        if (padding) {
            return std::nullopt;
        }
        const auto pos = alphabet.find(c);
        if (pos == std::string::npos) {
            return std::nullopt;
        }
        // Six bits enter per letter and a byte leaves once eight are there. "TW" gives 19 and 22,
        // so buffer is 19 * 64 + 22 = 1238 with 12 bits; 1238 >> 4 is 77, the letter M, and 4 bits
        // wait for the next letter.
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

std::optional<std::string> DevCrypto::decryptSignature(const std::string& signature) const {
    std::string plain;
    size_t start = 0;
    while (start <= signature.size()) {
        const size_t comma = signature.find(',', start);
        const std::string block =
            signature.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto cipher = base64Decode(block);
        if (!cipher) {
            return std::nullopt;
        }
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(m_key, nullptr),
                                                                        EVP_PKEY_CTX_free);
        // The first decrypt call has no output buffer and reports the space needed. The second
        // sets outLen to the real length, which can be smaller, so the append goes by outLen and
        // not by the vector's size.
        size_t outLen = 0;
        const auto* in = reinterpret_cast<const unsigned char*>(cipher->data());
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
            || EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, cipher->size()) <= 0) {
            return std::nullopt;
        }
        std::vector<unsigned char> out(outLen);
        if (EVP_PKEY_decrypt(ctx.get(), out.data(), &outLen, in, cipher->size()) <= 0) {
            return std::nullopt;
        }
        plain.append(reinterpret_cast<const char*>(out.data()), outLen);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return plain;
}

std::string DevCrypto::randomHex(int bytes) {
    // Each byte becomes two digits, so 16 bytes give 32 characters.
    std::vector<unsigned char> raw(static_cast<size_t>(bytes));
    if (RAND_bytes(raw.data(), bytes) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string DevCrypto::randomDigits(int count) {
    std::string out;
    while (static_cast<int>(out.size()) < count) {
        unsigned char b;
        RAND_bytes(&b, 1);
        // 256 is not a multiple of 10: without this limit the digits 0 to 5 would come from 26
        // byte values each and 6 to 9 from 25. Dropping 250 to 255 leaves 25 for each digit.
        if (b < 250) {
            out.push_back(static_cast<char>('0' + b % 10));
        }
    }
    return out;
}

std::string DevCrypto::hashPassword(const std::string& password, const std::string& saltHex) {
    // The salt goes in as the characters of its hex text, not as decoded bytes. A stored hash can
    // be matched only with the same salt text, round count and digest.
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(saltHex.data()), static_cast<int>(saltHex.size()), 20000,
                      EVP_sha256(), sizeof out, out);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

}  // namespace devserver
