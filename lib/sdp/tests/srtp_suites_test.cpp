#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zor/base/Base64.h"
#include "zor/encryption/SRTPSuites.h"
#include "zor/sip/SRTPProfile.h"

using zor::encryption::IsSRTPProfileSupported;
using zor::sip::SRTPKey;
using zor::sip::SRTPProfile;

namespace {

SRTPProfile Profile(const std::string& suite, int keyBytes) {
    SRTPProfile p;
    p.suite = suite;
    p.key = std::make_shared<SRTPKey>();
    p.key->generateRandomKey(keyBytes);
    return p;
}

struct SuiteCase {
    const char* suite;
    int length;
};

class SRTPSuites : public testing::TestWithParam<SuiteCase> {};

TEST_P(SRTPSuites, NeedTheSuitesKeyAndSaltLength) {
    const SuiteCase& c = GetParam();
    EXPECT_EQ(zor::encryption::SRTPKeyAndSaltLength(c.suite), c.length);
    EXPECT_TRUE(IsSRTPProfileSupported(Profile(c.suite, c.length)));
    EXPECT_FALSE(IsSRTPProfileSupported(Profile(c.suite, c.length - 1)));
    EXPECT_FALSE(IsSRTPProfileSupported(Profile(c.suite, c.length + 1)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SRTPSuites,
                         testing::Values(SuiteCase{"AES_CM_128_HMAC_SHA1_80", 30},
                                         SuiteCase{"AES_CM_128_HMAC_SHA1_32", 30},
                                         SuiteCase{"AES_256_CM_HMAC_SHA1_80", 46},
                                         SuiteCase{"AES_256_CM_HMAC_SHA1_32", 46},
                                         SuiteCase{"AEAD_AES_128_GCM", 28},
                                         SuiteCase{"AEAD_AES_256_GCM", 44}));

TEST(SRTPSuites, RejectsOtherSuitesAndBadKeys) {
    for (const char* suite : {"F8_128_HMAC_SHA1_80", "aes_cm_128_hmac_sha1_80", "",
                              "AES_192_CM_HMAC_SHA1_80", "NULL_HMAC_SHA1_80"}) {
        EXPECT_FALSE(IsSRTPProfileSupported(Profile(suite, 30))) << suite;
    }
    SRTPProfile p = Profile("AES_CM_128_HMAC_SHA1_80", 30);
    // RFC 4568 section 9.1's key decodes to 30 bytes.
    p.key = std::make_shared<SRTPKey>("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz");
    EXPECT_TRUE(IsSRTPProfileSupported(p));
    p.key = std::make_shared<SRTPKey>("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGV");
    EXPECT_FALSE(IsSRTPProfileSupported(p));
    p.key = std::make_shared<SRTPKey>("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubG!z");
    EXPECT_FALSE(IsSRTPProfileSupported(p));
    p.key.reset();
    EXPECT_FALSE(IsSRTPProfileSupported(p));
}

}  // namespace
