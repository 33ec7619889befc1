/*
 * Parses RSA public keys from PEM and DER and compares the numbers with those OpenSSL reads, or
 * the error text with the expected one. The PEM label selects the layout of the DER inside, either
 * PKCS #1 or SubjectPublicKeyInfo, and both must lead to the same modulus and exponent.
 * Hand-written hex covers the edges that a real key does not reach.
 */
#include "common_utils/network/format_exception.h"
#include "common_utils/network/rsa_pem_parser.h"
#include "tests/support/build_paths.h"

#include <QFile>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

QString readText(const QString& path) {
    QFile f(path);
    // A function that returns a value cannot use the ASSERT macros, so a missing file is reported
    // here and the text comes back empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

QString devPublicPem() {
    return readText(QString::fromStdString(buildpaths::devserverKeys() + "/dev_rsa_public.pem"));
}

// Modulus and exponent as OpenSSL reads the same PEM.
std::pair<QByteArray, QByteArray> opensslNumbers(const QString& pem) {
    const QByteArray bytes = pem.toUtf8();
    // The BIO reads from the byte array without copying it, so the array has to stay alive until
    // the key is read.
    BIO* bio = BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EXPECT_NE(key, nullptr);
    // Starting from null makes OpenSSL allocate the numbers, which is why both are freed below.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    // BN_num_bytes counts no leading zero bytes, so the result compares directly with the
    // parser's, which drops them.
    QByteArray nb(BN_num_bytes(n), '\0');
    QByteArray eb(BN_num_bytes(e), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(nb.data()));
    BN_bn2bin(e, reinterpret_cast<unsigned char*>(eb.data()));
    BN_free(n);
    BN_free(e);
    EVP_PKEY_free(key);
    return {nb, eb};
}

// The Base64 body is one unbroken line, and %1 puts the label in both the first and last line.
QString pemOf(const char* label, const QByteArray& der) {
    return QStringLiteral("-----BEGIN %1-----\n%2\n-----END %1-----\n")
        .arg(QLatin1String(label), QString::fromLatin1(der.toBase64()));
}

std::string errorOf(const QByteArray& der, bool pkcs1) {
    try {
        // Only the exception matters, so the parsed key is discarded. An input that parses gives
        // "no error", which matches none of the expected messages.
        pkcs1 ? RSAPemParser::parsePkcs1(der) : RSAPemParser::parseSubjectPublicKeyInfo(der);
    } catch (const FormatException& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(RsaPemParser, BothPemFormsGiveOpenSslsNumbers) {
    const auto [n, e] = opensslNumbers(devPublicPem());
    const RsaPublicKey spki = RSAPemParser::parsePublicKeyFromPem(devPublicPem());
    EXPECT_EQ(spki.modulus, n);
    EXPECT_EQ(spki.exponent, e);
    EXPECT_EQ(spki.modulus.size(), 256);  // 2048 bits, leading zero byte dropped

    const RsaPublicKey pkcs1 =
        RSAPemParser::parsePublicKeyFromPem(readText(QString::fromStdString(buildpaths::sourceRoot() + "/tests/common_utils/network/data/dev_rsa_public_pkcs1.pem")));
    EXPECT_EQ(pkcs1.modulus, n);
    EXPECT_EQ(pkcs1.exponent, e);
}

TEST(RsaPemParser, CrLfLinesAndSurroundingSpaceAreAccepted) {
    QString pem = devPublicPem();
    pem.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    pem = QStringLiteral("  \n") + pem + QStringLiteral("\n\n  ");
    // The line ends and the space around the block must not change the number read.
    EXPECT_EQ(RSAPemParser::parsePublicKeyFromPem(pem).modulus, opensslNumbers(devPublicPem()).first);
}

// In the first input the outer length 7 covers 2 bytes of empty INTEGER and 5 bytes of the other
// one, whose two leading zeros are dropped.
TEST(RsaPemParser, DerEdgeValues) {
    // SEQUENCE { INTEGER (empty) = 0, INTEGER 00 00 01 = 1 }
    const RsaPublicKey k =
        RSAPemParser::parsePkcs1(QByteArray::fromHex("3007"
                                                     "0200"
                                                     "0203000001"));
    EXPECT_TRUE(k.modulus.isEmpty());
    EXPECT_EQ(k.exponent, QByteArray::fromHex("01"));
    // Long-form lengths (0x81 nn) and an algorithm sequence without parameters.
    const RsaPublicKey l =
        RSAPemParser::parseSubjectPublicKeyInfo(QByteArray::fromHex("3081"
                                                                    "11"
                                                                    "3003"
                                                                    "0601"
                                                                    "2a"
                                                                    "0381"
                                                                    "09"
                                                                    "00"
                                                                    "3006"
                                                                    "020180"
                                                                    "020103"));
    // The outer length 0x11 is 17: 5 bytes of algorithm, 3 of BIT STRING header and 9 of content.
    // The modulus byte 80 has its top bit set and no zero in front, yet is read as a positive
    // number.
    EXPECT_EQ(l.modulus, QByteArray::fromHex("80"));
    EXPECT_EQ(l.exponent, QByteArray::fromHex("03"));
}

TEST(RsaPemParser, MalformedDerGivesTheReadersMessages) {
    struct Case {
        const char* hex;
        bool pkcs1;
        const char* message;
    };
    // Most inputs break one length or tag. 3010 promises 16 bytes where 3 follow, and 0205
    // promises 5 where 4 follow. 0x85 announces five length bytes and 0x80 an open length; both
    // are refused. The 01 in 030201ff says that one bit is unused, so the content does not end on
    // a whole byte.
    const Case cases[] = {
        {"3103020101", true, "ASN.1 unexpected tag: 0x31, expect 0x30"},
        {"300404020101", true, "ASN.1 unexpected tag: 0x4, expect 0x2"},
        {"308500000000", true, "ASN.1 length too long/unsupported"},
        {"3080", true, "ASN.1 length too long/unsupported"},
        {"3010020101", true, "ASN.1 sequence length out of bounds"},
        {"3006020501020304", true, "ASN.1 INTEGER out of bounds"},
        {"3005"
         "3003"
         "060a2a",
         false, "ASN.1 element out of bounds"},
        {"30073003060100"
         "0300",
         false, "ASN.1 BIT STRING too short"},
        {"30093003060100"
         "030201ff",
         false, "ASN.1 BIT STRING not byte-aligned"},
        {"", true, "ASN.1 element out of bounds"},
        {"30", true, "ASN.1 element out of bounds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(QByteArray::fromHex(c.hex), c.pkcs1), c.message) << c.hex;
    }
}

TEST(RsaPemParser, MalformedPemFailsAsFormatError) {
    // The characters between the two label lines are not Base64, and this too must surface as a
    // FormatException.
    EXPECT_THROW(RSAPemParser::parsePublicKeyFromPem(
                     QStringLiteral("-----BEGIN PUBLIC KEY-----\n!!!\n-----END PUBLIC KEY-----")),
                 FormatException);
    EXPECT_THROW(RSAPemParser::parsePublicKeyFromPem(QString()), FormatException);
    // A PKCS #1 body under the SubjectPublicKeyInfo label is read as the latter and fails.
    const QByteArray pkcs1 = QByteArray::fromHex("3006020101020103");
    // The first element inside is an INTEGER (02) where this layout needs a SEQUENCE (30).
    EXPECT_THROW(RSAPemParser::parsePublicKeyFromPem(pemOf("PUBLIC KEY", pkcs1)), FormatException);
    // The same bytes pass under their own label, so the label and not the content decides how they
    // are read.
    EXPECT_NO_THROW(RSAPemParser::parsePublicKeyFromPem(pemOf("RSA PUBLIC KEY", pkcs1)));
}
