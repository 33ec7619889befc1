/*
 * Produces the "signature" object for a request. toSign() has signedText() merge the parameters
 * with a fresh nonce and a timestamp, then encrypts that JSON text with the RSA public key from
 * the bundled asset; it is encryption for the private key's holder, not a digital signature.
 * OpenSSL is reached through the LibCrypto::api() function table, and its objects are held in
 * unique_ptr types. Crypto failures throw std::runtime_error, unusable keys FormatException.
 */
#include "common_utils/network/signature_utils.h"

#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/format_exception.h"
#include "common_utils/network/lib_crypto.h"

#include "velunar_build_settings.h"

#include <QDateTime>

#include <openssl/core_names.h>

#include <memory>
#include <stdexcept>

namespace {

// The free function is a member of the table, so it is named by member pointer and looked up when
// the object is released.
template <typename T, auto LibCrypto::Api::*F>
struct Deleter {
    void operator()(T* p) const { (LibCrypto::api().*F)(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, &LibCrypto::Api::EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, &LibCrypto::Api::EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, &LibCrypto::Api::BN_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, &LibCrypto::Api::OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, &LibCrypto::Api::OSSL_PARAM_free>>;

// Passing nullptr as the target makes OpenSSL allocate a new number, owned by the result. A null
// result is caught in makePublicKey().
BnPtr toBignum(const QByteArray& bigEndian) {
    const LibCrypto::Api& ssl = LibCrypto::api();
    return BnPtr(ssl.BN_bin2bn(reinterpret_cast<const unsigned char*>(bigEndian.constData()),
                               static_cast<int>(bigEndian.size()), nullptr));
}

PkeyPtr makePublicKey(const RsaPublicKey& key) {
    const LibCrypto::Api& ssl = LibCrypto::api();
    BnPtr n = toBignum(key.modulus);
    BnPtr e = toBignum(key.exponent);
    ParamBldPtr bld(ssl.OSSL_PARAM_BLD_new());
    if (!n || !e || !bld || !ssl.OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !ssl.OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        throw std::runtime_error("RSA key parameters could not be built");
    }
    // The builder only refers to the numbers pushed into it, so n and e must stay alive until this
    // call has copied them.
    ParamPtr params(ssl.OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(ssl.EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    // EVP calls can report errors with negative values as well as 0, hence the <= 0 tests.
    if (!params || !ctx || ssl.EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || ssl.EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        throw std::runtime_error("RSA public key rejected");
    }
    return PkeyPtr(raw);
}

// The padding can be set only after encrypt_init has chosen the operation. The returned context
// can be used for many blocks.
PkeyCtxPtr encryptionContext(EVP_PKEY* pkey) {
    const LibCrypto::Api& ssl = LibCrypto::api();
    PkeyCtxPtr ctx(ssl.EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
    if (!ctx || ssl.EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || ssl.EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
        throw std::runtime_error("RSA encryption could not start");
    }
    return ctx;
}

// PKCS #1 v1.5 type 2: fresh random padding for every block.
QByteArray encryptBlock(EVP_PKEY_CTX* ctx, const unsigned char* data, size_t len) {
    const LibCrypto::Api& ssl = LibCrypto::api();
    size_t outLen = 0;
    // With a null output buffer OpenSSL only reports the size needed; the second call encrypts and
    // sets outLen to the bytes written.
    if (ssl.EVP_PKEY_encrypt(ctx, nullptr, &outLen, data, len) <= 0) {
        throw std::runtime_error("RSA encryption failed");
    }
    QByteArray out(static_cast<qsizetype>(outLen), Qt::Uninitialized);
    if (ssl.EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &outLen, data, len) <= 0) {
        throw std::runtime_error("RSA encryption failed");
    }
    out.resize(static_cast<qsizetype>(outLen));
    return out;
}

}  // namespace

// PKCS #1 v1.5 padding takes at least 11 bytes: two leading bytes, eight random ones and a zero
// separator. A 2048-bit modulus has 256 bytes, leaving 245 for data. Very short keys give zero or
// less, which callers must reject.
int SignatureUtils::blockSize(const RsaPublicKey& key) {
    // key.modulus has its leading zero bytes dropped, so its size is the rounded-up bit length.
    return static_cast<int>(key.modulus.size()) - 11;
}

namespace {

// The key made from the asset's text, kept while the text stays the same: building an
// OpenSSL key and context costs more than the encryption itself.
struct CachedKey {
    QString pem;
    int blockSize = 0;
    PkeyPtr pkey;
    PkeyCtxPtr ctx;
};

// Each thread has its own entry, so no context is shared and no lock is needed. The reference
// stays valid on this thread, but a later call with a different text replaces what it holds.
CachedKey& keyFor(const QString& pem) {
    thread_local CachedKey cached;
    if (!cached.ctx || cached.pem != pem) {
        const RsaPublicKey key = RSAPemParser::parsePublicKeyFromPem(pem);
        const int k = SignatureUtils::blockSize(key);
        if (k <= 0) {
            throw FormatException("RSA modulus too short");
        }
        // Everything that can be rejected is built in locals first, so an exception here leaves
        // the previous entry intact.
        PkeyPtr pkey = makePublicKey(key);
        PkeyCtxPtr ctx = encryptionContext(pkey.get());
        cached.pem = pem;
        cached.blockSize = k;
        cached.pkey = std::move(pkey);
        cached.ctx = std::move(ctx);
    }
    return cached;
}

// Splits by bytes, not characters: with k = 245, 600 bytes become blocks of 245, 245 and 110, each
// in Base64 and joined with commas, which Base64 never uses. A UTF-8 character may straddle two
// blocks, so the receiver must join the decrypted bytes before reading them as text.
QString encryptInBlocks(EVP_PKEY_CTX* ctx, int k, const QByteArray& utf8) {
    const auto* data = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype total = utf8.size();
    // Empty input is handled here too and still yields one encrypted block; the loop below would
    // return an empty string.
    if (total <= k) {
        return QString::fromLatin1(encryptBlock(ctx, data, static_cast<size_t>(total)).toBase64());
    }
    QByteArray joined;
    for (qsizetype offset = 0; offset < total; offset += k) {
        const qsizetype len = std::min<qsizetype>(k, total - offset);
        if (!joined.isEmpty()) {
            joined += ',';
        }
        joined += encryptBlock(ctx, data + offset, static_cast<size_t>(len)).toBase64();
    }
    return QString::fromLatin1(joined);
}

}  // namespace

// Builds key and context anew on each call; the overload below uses the cached ones.
QString SignatureUtils::rsaEncrypt(const QByteArray& utf8, const RsaPublicKey& key) {
    const int k = blockSize(key);
    if (k <= 0) {
        throw FormatException("RSA modulus too short");
    }
    PkeyPtr pkey = makePublicKey(key);
    PkeyCtxPtr ctx = encryptionContext(pkey.get());
    return encryptInBlocks(ctx.get(), k, utf8);
}

QString SignatureUtils::rsaEncrypt(const QString& text) {
    const auto pem = AssetBundle::loadString(QString::fromLatin1(velunar::settings::kPublicKeyAsset));
    if (!pem) {
        throw std::runtime_error("public key asset missing");
    }
    // The asset text is loaded on each call and compared with the cached one, so a changed key
    // takes effect at the next call.
    CachedKey& key = keyFor(*pem);
    return encryptInBlocks(key.ctx.get(), key.blockSize, text.toUtf8());
}

std::string SignatureUtils::signedText(const Json& params) {
    const std::string r = generateRandomKey().toStdString();
    Json body = Json::object();
    // nonce and fingerprint carry the same random value, and the timestamp is a string, not a
    // number.
    body["nonce"] = r;
    body["fingerprint"] = r;
    body["timestamp"] = std::to_string(getCurrentTimestamp());
    if (params.is_object()) {
        // Parameters are written last, so one named "nonce", "fingerprint" or "timestamp" replaces
        // the generated value. Params that are not an object add nothing.
        for (const auto& [key, value] : params.items()) {
            body[key] = value;
        }
    }
    return body.dump();
}

// The parameters appear in the result only inside the encrypted text; "signature" is its single
// key.
Json SignatureUtils::toSign(const Json& params) {
    const std::string text = signedText(params);
    Json out = Json::object();
    out["signature"] = rsaEncrypt(QString::fromStdString(text)).toStdString();
    return out;
}

// Eight characters of five random bits each, 40 bits in all. A byte of 227 gives 227 & 31 = 3, the
// letter D.
QString SignatureUtils::generateRandomKey() {
    const LibCrypto::Api& ssl = LibCrypto::api();
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    unsigned char raw[8];
    // Anything but 1 means the buffer cannot be used, so it throws instead of falling back to a
    // weaker source.
    if (ssl.RAND_bytes(raw, sizeof raw) != 1) {
        throw std::runtime_error("secure random source unavailable");
    }
    QString out;
    out.reserve(8);
    for (unsigned char b : raw) {
        out += QLatin1Char(kAlphabet[b & 31]);  // 256 is a multiple of 32: no bias
    }
    return out;
}

// Milliseconds since the Unix epoch in UTC, taken from the local system clock.
qint64 SignatureUtils::getCurrentTimestamp() {
    return QDateTime::currentMSecsSinceEpoch();
}
