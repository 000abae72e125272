#pragma once

// A suite whose HTTPS servers hold certificates of one test CA, made the only
// trust anchor for the whole suite.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestHttpServer.h"

namespace wta::test {

class WTAuthServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pki = new zor::webapi::test::TestPki();
        s_pki->TrustOnlyCa();
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    // A server with the certificate and key `name`.pem and `name`.key.
    static std::unique_ptr<zor::webapi::test::ScriptedHttpServer> Server(
        const std::string& name = "localhost") {
        return std::make_unique<zor::webapi::test::ScriptedHttpServer>(
            s_pki->File(name + ".pem"), s_pki->File(name + ".key"));
    }

    static inline zor::webapi::test::TestPki* s_pki = nullptr;
};

}  // namespace wta::test
