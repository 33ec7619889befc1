#pragma once
// The OpenSSL calls the request signing and field encryption make, through one table.
//
// Where the app is a shared library loaded at start (Linux), libcrypto is opened on the first
// call instead of with the app: it binds every one of its several thousand symbols at load
// (about 3 ms and 1.4 MB of pages), and nothing before the first signed request needs it.
// Elsewhere the table holds the linked functions themselves.

#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#define VELUNAR_LIB_CRYPTO_FUNCTIONS(X) \
    X(BN_bin2bn)                        \
    X(BN_free)                          \
    X(OSSL_PARAM_BLD_new)               \
    X(OSSL_PARAM_BLD_free)              \
    X(OSSL_PARAM_BLD_push_BN)           \
    X(OSSL_PARAM_BLD_to_param)          \
    X(OSSL_PARAM_free)                  \
    X(EVP_PKEY_CTX_new_from_name)       \
    X(EVP_PKEY_CTX_new_from_pkey)       \
    X(EVP_PKEY_CTX_free)                \
    X(EVP_PKEY_CTX_set_rsa_padding)     \
    X(EVP_PKEY_fromdata_init)           \
    X(EVP_PKEY_fromdata)                \
    X(EVP_PKEY_free)                    \
    X(EVP_PKEY_encrypt_init)            \
    X(EVP_PKEY_encrypt)                 \
    X(RAND_bytes)                       \
    X(EVP_aes_128_ecb)                  \
    X(EVP_CIPHER_CTX_new)               \
    X(EVP_CIPHER_CTX_free)              \
    X(EVP_EncryptInit_ex)               \
    X(EVP_EncryptUpdate)                \
    X(EVP_EncryptFinal_ex)

class LibCrypto final {
public:
    struct Api {
#define VELUNAR_LIB_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
        VELUNAR_LIB_CRYPTO_FUNCTIONS(VELUNAR_LIB_CRYPTO_MEMBER)
#undef VELUNAR_LIB_CRYPTO_MEMBER
    };

    // The table, opening the library on the first call (thread-safe). Throws
    // std::runtime_error when the library or one of its functions cannot be found.
    static const Api& api();
    // The file opened on first use ("libcrypto.so.3"); empty where the library is linked.
    static const char* openedOnFirstUse();
};
