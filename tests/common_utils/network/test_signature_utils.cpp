/*
 * Checks request signing from the receiving side: text is encrypted with the public key, and the
 * fixture's private key decrypts it again so the plain bytes can be compared. The fixture points
 * the asset bundle at the build's assets before each of its tests, because toSign depends on that
 * root. The two tests outside the fixture need neither assets nor key pair and check the random
 * key generator and the AES helper directly.
 */
#include "common_utils/network/asset_bundle.h"
#include "common_utils/network/encrypt_util.h"
#include "common_utils/network/signature_utils.h"
#include "tests/support/build_paths.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Has to be the public half of the pair whose private half PrivateKey loads, or no block decrypts.
// A failed open is recorded as a test failure, but the function still returns, with empty text.
QString devPublicPem() {
    QFile f(QString::fromStdString(buildpaths::devserverKeys() + "/dev_rsa_public.pem"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// What the service does with a signature: decrypt every block with the private key.
class PrivateKey {
public:
    PrivateKey() {
        FILE* f = std::fopen((buildpaths::devserverKeys() + "/dev_rsa_private.pem").c_str(), "rb");
        m_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    // PEM_read_PrivateKey hands the key over to its caller, so it is released here, once per
    // fixture object.
    ~PrivateKey() { EVP_PKEY_free(m_key); }

    // Undoes one block: Base64 to bytes, then RSA with PKCS#1 v1.5 padding, which must match the
    // padding used when encrypting.
    QByteArray decryptBlock(const QByteArray& base64) const {
        const QByteArray in = QByteArray::fromBase64(base64);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(m_key, nullptr),
                                                                        EVP_PKEY_CTX_free);
        EVP_PKEY_decrypt_init(ctx.get());
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        size_t len = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(in.constData());
        // With a null output OpenSSL only reports the largest size the plain text can take. That
        // sizes the buffer for the second call, which does the work.
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, data, in.size());
        QByteArray out(static_cast<qsizetype>(len), '\0');
        if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, data, in.size()) <= 0) {
            ADD_FAILURE() << "block does not decrypt";
        }
        // The second call has set len to the true plain length, for example 1 for a one-byte
        // block, so the spare bytes are cut off.
        out.resize(static_cast<qsizetype>(len));
        return out;
    }

    // Splitting on commas is unambiguous because the Base64 alphabet has none. Blocks are joined
    // in order as raw bytes, so a character cut by a block boundary becomes whole again. An empty
    // signature still counts as one block.
    QByteArray decrypt(const QString& signature, int* blocks = nullptr) const {
        QByteArray plain;
        const QStringList parts = signature.split(QLatin1Char(','));
        for (const QString& part : parts) {
            plain += decryptBlock(part.toLatin1());
        }
        if (blocks) {
            *blocks = static_cast<int>(parts.size());
        }
        return plain;
    }

private:
    EVP_PKEY* m_key = nullptr;
};

class SignatureTest : public ::testing::Test {
protected:
    // The asset root is static state that outlives a test, so setting it each time also undoes the
    // bad root left by MissingOrBrokenKeyAssetThrows.
    void SetUp() override { AssetBundle::setRoot(QString::fromStdString(buildpaths::assetRoot())); }
    PrivateKey m_private;
};

}  // namespace

TEST_F(SignatureTest, SignedTextStartsWithNonceFingerprintTimestampThenParameters) {
    Json params = Json::object();
    params["announcement_id"] = "42";
    params["名字"] = "值";
    const Json signedBody = SignatureUtils::toSign(params);
    ASSERT_EQ(signedBody.size(), 1u);
    ASSERT_TRUE(signedBody["signature"].is_string());

    const QByteArray plain = m_private.decrypt(QString::fromStdString(signedBody["signature"].get<std::string>()));
    // Non-ASCII stays unescaped in the signed text.
    EXPECT_TRUE(plain.contains("\"名字\":\"值\""));
    const Json decoded = Json::parse(plain.toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : decoded.items()) {
        keys.push_back(k);
    }
    // The order matters as well as the names: header keys first, then parameters as they were
    // inserted. This relies on Json keeping insertion order, since sorting would put
    // announcement_id first.
    EXPECT_EQ(keys, (std::vector<std::string>{"nonce", "fingerprint", "timestamp", "announcement_id", "名字"}));
    EXPECT_EQ(decoded["nonce"], decoded["fingerprint"]);
    EXPECT_TRUE(decoded["timestamp"].is_string());
    const qint64 stamp = std::stoll(decoded["timestamp"].get<std::string>());
    // Time passes between signing and this check, so closeness in either direction is tested, not
    // equality.
    EXPECT_LE(std::llabs(stamp - SignatureUtils::getCurrentTimestamp()), 10'000);
}

TEST_F(SignatureTest, ParameterNamedLikeAHeaderKeyReplacesItsValueInPlace) {
    Json params = Json::object();
    params["a"] = 1;
    params["nonce"] = "mine";
    const std::string text = SignatureUtils::signedText(params);
    // rfind from position 0 can only match at the very start, so this is a prefix test: the
    // replaced nonce keeps its first place and does not move to where the parameter was added.
    EXPECT_EQ(text.rfind("{\"nonce\":\"mine\",\"fingerprint\":", 0), 0u) << text;
    EXPECT_NE(text.find(",\"a\":1}"), std::string::npos) << text;
}

TEST_F(SignatureTest, BlocksOfKBytes) {
    const RsaPublicKey key = RSAPemParser::parsePublicKeyFromPem(devPublicPem());
    const int k = SignatureUtils::blockSize(key);
    // PKCS#1 v1.5 padding takes at least 11 bytes of each block, so a 2048-bit key leaves 256 - 11
    // = 245.
    ASSERT_EQ(k, 245);
    struct Case {
        int length;
        int blocks;
    };
    // Lengths sit on both sides of each boundary: 245 bytes fit one block, 246 need two, 490 still
    // two, 491 three. An é is two bytes, so 246 is 123 of them and the first boundary cuts the
    // last one in half.
    for (const Case c : {Case{1, 1}, Case{k, 1}, Case{k + 1, 2}, Case{2 * k, 2}, Case{2 * k + 1, 3}}) {
        // Multi-byte characters straddle block boundaries: the blocks are plain byte slices.
        QByteArray text = QByteArray("é").repeated(c.length / 2) + QByteArray("x").repeated(c.length % 2);
        ASSERT_EQ(text.size(), c.length);
        int blocks = 0;
        const QString sig = SignatureUtils::rsaEncrypt(text, key);
        EXPECT_EQ(m_private.decrypt(sig, &blocks), text);
        EXPECT_EQ(blocks, c.blocks) << c.length;
    }
}

// The padding contains random bytes, so equal texts give different signatures. Other tests
// therefore compare decrypted text, never the signature itself.
TEST_F(SignatureTest, EncryptionIsRandomised) {
    const RsaPublicKey key = RSAPemParser::parsePublicKeyFromPem(devPublicPem());
    EXPECT_NE(SignatureUtils::rsaEncrypt(QByteArray("same"), key), SignatureUtils::rsaEncrypt(QByteArray("same"), key));
}

TEST_F(SignatureTest, MissingOrBrokenKeyAssetThrows) {
    AssetBundle::setRoot(QStringLiteral("/nonexistent-velunar-assets"));
    EXPECT_ANY_THROW(SignatureUtils::toSign(Json::object()));
}

TEST(RandomKey, EightCharactersFromTheAlphabetCoveringAllOfIt) {
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QSet<QChar> seen;
    QSet<QString> keys;
    // 400 keys make 3200 draws over 32 characters, about 100 each, so a missing character points
    // to a biased generator and not to chance. A repeat among 32^8 possible keys is just as
    // unlikely.
    for (int i = 0; i < 400; ++i) {
        const QString key = SignatureUtils::generateRandomKey();
        ASSERT_EQ(key.size(), 8);
        for (QChar c : key) {
            ASSERT_TRUE(alphabet.contains(c)) << key.toStdString();
            seen.insert(c);
        }
        keys.insert(key);
    }
    EXPECT_EQ(seen.size(), 32);
    EXPECT_EQ(keys.size(), 400);
}

TEST(EncryptUtil, AesEcbPkcs7UnderTheSharedKey) {
    // Reference values from `openssl enc -aes-128-ecb -K <key> -nosalt | base64`.
    EXPECT_EQ(EncryptUtil::aesEncrypt(QStringLiteral("device-123")), QStringLiteral("MCS6+5NZ5ZYKSIw6Wh+vmA=="));
    // PKCS#7 always adds padding, so even empty input fills one 16-byte block, which is 24 Base64
    // characters like the other two results.
    EXPECT_EQ(EncryptUtil::aesEncrypt(QString()), QStringLiteral("RS/RHOL/7aIJvRHkgZ3AbA=="));
    EXPECT_EQ(EncryptUtil::aesEncrypt(QStringLiteral("设备")), QStringLiteral("vLrVA/uZ6xJYB4ta2J23gw=="));
    // AES-128 takes a 16-byte key; one of five bytes has to be refused, not padded or cut.
    EXPECT_THROW(EncryptUtil::aesEncrypt(QStringLiteral("x"), QByteArray("short")), std::invalid_argument);
}
