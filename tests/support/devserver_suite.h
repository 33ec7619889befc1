#pragma once
// For tests that speak to the stand-in service directly: one server for the suite, reset
// before each test, and request bodies signed the way the client signs them. Header only: the
// tests that use it link the client's network library already.

#include "common_utils/network/rsa_pem_parser.h"
#include "common_utils/network/signature_utils.h"
#include "tests/support/devserver_process.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// {"signature": RSA of the parameters behind nonce, fingerprint and timestamp}; with
// validShape false, of the bare parameters (a body the service must refuse).
inline std::string signedDevBody(const nlohmann::ordered_json& params, bool validShape = true) {
    QFile f(QString::fromStdString(DevServerProcess::publicKeyPath()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const RsaPublicKey key = RSAPemParser::parsePublicKeyFromPem(QString::fromUtf8(f.readAll()));
    const std::string text = validShape ? SignatureUtils::signedText(params) : params.dump();
    const QString sig = SignatureUtils::rsaEncrypt(QByteArray::fromStdString(text), key);
    return nlohmann::ordered_json{{"signature", sig.toStdString()}}.dump();
}

class DevServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_server = new DevServerProcess();
        std::string error;
        ASSERT_TRUE(s_server->start(&error)) << error;
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { s_server->reset(); }

    static inline DevServerProcess* s_server = nullptr;
};

}  // namespace testsupport
