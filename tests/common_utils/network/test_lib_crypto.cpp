// libcrypto is opened by the first call that needs it, not when the code that uses it loads.
// This program does not link libcrypto itself, so the library's presence is the loader's doing.
#include "common_utils/network/encrypt_util.h"
#include "common_utils/network/lib_crypto.h"
#include "common_utils/network/signature_utils.h"
#include "tests/support/build_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool libCryptoMapped() {
    void* handle = dlopen(LibCrypto::openedOnFirstUse(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // drops only the reference RTLD_NOLOAD took
    return handle != nullptr;
}

}  // namespace

TEST(LibCrypto, OpenedByTheFirstCallThatNeedsItAndReusedAfter) {
    ASSERT_STRNE(LibCrypto::openedOnFirstUse(), "");
    EXPECT_FALSE(libCryptoMapped()) << "libcrypto is loaded before anything asked for it";

    // A key is parsed without OpenSSL: still not needed.
    QFile f(QString::fromStdString(buildpaths::devserverKeys() + "/dev_rsa_public.pem"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const RsaPublicKey key = RSAPemParser::parsePublicKeyFromPem(QString::fromUtf8(f.readAll()));
    EXPECT_FALSE(libCryptoMapped());

    const QString sig = SignatureUtils::rsaEncrypt(QByteArray("hello"), key);
    EXPECT_EQ(QByteArray::fromBase64(sig.toLatin1()).size(), 256);
    EXPECT_TRUE(libCryptoMapped());

    // The same table serves every caller, the AES field encryption included.
    EXPECT_EQ(&LibCrypto::api(), &LibCrypto::api());
    EXPECT_EQ(EncryptUtil::aesEncrypt(QStringLiteral("device-123")), QStringLiteral("MCS6+5NZ5ZYKSIw6Wh+vmA=="));
    EXPECT_EQ(SignatureUtils::generateRandomKey().size(), 8);
}
