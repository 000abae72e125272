#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "zor/encryption/SRTPSuites.h"
#include "zor/sip/SRTPProfile.h"

using zor::encryption::AreSRTPProfilesEquivalent;
using zor::encryption::IsSRTPProfileSupported;
using zor::sip::SRTPKey;
using zor::sip::SRTPProfile;

namespace {

// RFC 4568 section 9.1's inline key: 30 bytes.
constexpr const char* kKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";

SRTPProfile Profile(const std::string& suite, const std::string& key = kKey) {
    SRTPProfile p;
    p.suite = suite;
    p.key = std::make_shared<SRTPKey>(key);
    return p;
}

TEST(SRTPSuites, TheFourSupportedTextsInOrder) {
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_80", zor::encryption::SUPPORTED_PROFILES[0]);
    EXPECT_EQ("AES_CM_128_HMAC_SHA1_32", zor::encryption::SUPPORTED_PROFILES[1]);
    EXPECT_EQ("SRTP_AES128_CM_SHA1_80", zor::encryption::SUPPORTED_PROFILES[2]);
    EXPECT_EQ("SRTP_AES128_CM_SHA1_32", zor::encryption::SUPPORTED_PROFILES[3]);
}

struct SupportCase {
    const char* name;
    std::function<void(SRTPProfile&)> change;
    bool supported;
};

const SupportCase kSupportCases[] = {
    {"sdes_80", [](SRTPProfile&) {}, true},
    {"sdes_32", [](SRTPProfile& p) { p.suite = "AES_CM_128_HMAC_SHA1_32"; }, true},
    {"dtls_80", [](SRTPProfile& p) { p.suite = "SRTP_AES128_CM_SHA1_80"; }, true},
    {"dtls_32", [](SRTPProfile& p) { p.suite = "SRTP_AES128_CM_SHA1_32"; }, true},
    {"lower_case", [](SRTPProfile& p) { p.suite = "aes_cm_128_hmac_sha1_32"; }, true},
    {"wsh_64", [](SRTPProfile& p) { p.windowSizeHint = 64; }, true},
    {"fec_order", [](SRTPProfile& p) { p.fecOrderSRTP_FEC = true; }, true},
    {"lifetime_31", [](SRTPProfile& p) { p.lifetime = 31; }, true},
    {"tag_none", [](SRTPProfile& p) { p.tag = 0xFFFFFFFFu; }, true},
    // Skipped as unsupported: the SRTP layer runs AES-128 only.
    {"aes_256_80", [](SRTPProfile& p) { p.suite = "AES_256_CM_HMAC_SHA1_80"; }, false},
    {"aes_256_32", [](SRTPProfile& p) { p.suite = "AES_256_CM_HMAC_SHA1_32"; }, false},
    {"gcm_128", [](SRTPProfile& p) { p.suite = "AEAD_AES_128_GCM"; }, false},
    {"gcm_256", [](SRTPProfile& p) { p.suite = "AEAD_AES_256_GCM"; }, false},
    {"f8", [](SRTPProfile& p) { p.suite = "F8_128_HMAC_SHA1_80"; }, false},
    {"empty_suite", [](SRTPProfile& p) { p.suite.clear(); }, false},
    {"unknown_suite", [](SRTPProfile& p) { p.suite = "NULL_HMAC_SHA1_80"; }, false},
    {"key_39", [](SRTPProfile& p) { p.key = std::make_shared<SRTPKey>(std::string(kKey, 39)); },
     false},
    {"key_44",
     [](SRTPProfile& p) {
         p.key = std::make_shared<SRTPKey>("y8gbvtbaG3DuyvV2V7FF/C4RaHCzQLrWyFB4ldu6ZHrM");
     },
     false},
    {"key_40_not_base64",
     [](SRTPProfile& p) {
         p.key = std::make_shared<SRTPKey>("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubG!z");
     },
     false},
    {"no_key", [](SRTPProfile& p) { p.key.reset(); }, false},
    {"mki", [](SRTPProfile& p) { p.mki = "1:4"; }, false},
    {"kdr_1", [](SRTPProfile& p) { p.keyDerivationRate = 1; }, false},
    {"unauthenticated_srtp", [](SRTPProfile& p) { p.unauthenticatedSRTP = true; }, false},
    {"unencrypted_srtp", [](SRTPProfile& p) { p.unencryptedSRTP = true; }, false},
    {"unencrypted_srtcp", [](SRTPProfile& p) { p.unencryptedSRTCP = true; }, false},
};

class SRTPProfileSupport : public testing::TestWithParam<SupportCase> {};

TEST_P(SRTPProfileSupport, FollowsTheRules) {
    SRTPProfile p = Profile("AES_CM_128_HMAC_SHA1_80");
    GetParam().change(p);
    EXPECT_EQ(GetParam().supported, IsSRTPProfileSupported(p));
}

INSTANTIATE_TEST_SUITE_P(Cases, SRTPProfileSupport, testing::ValuesIn(kSupportCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EquivalenceCase {
    const char* name;
    std::function<void(SRTPProfile&, SRTPProfile&)> change;
    bool equivalent;
};

const EquivalenceCase kEquivalenceCases[] = {
    {"same", [](SRTPProfile&, SRTPProfile&) {}, true},
    {"suite_case", [](SRTPProfile&, SRTPProfile& b) { b.suite = "aes_cm_128_hmac_sha1_80"; }, true},
    {"lifetimes_31_48", [](SRTPProfile& a, SRTPProfile&) { a.lifetime = 31; }, false},
    {"one_without_key", [](SRTPProfile&, SRTPProfile& b) { b.key.reset(); }, false},
    {"both_without_key",
     [](SRTPProfile& a, SRTPProfile& b) {
         a.key.reset();
         b.key.reset();
     },
     true},
    {"tags_and_mkis_differ",
     [](SRTPProfile& a, SRTPProfile& b) {
         a.tag = 1;
         b.tag = 2;
         b.mki = "1:4";
     },
     true},
    {"wsh_kdr_flags_ignored",
     [](SRTPProfile&, SRTPProfile& b) {
         b.windowSizeHint = 64;
         b.keyDerivationRate = 3;
         b.unencryptedSRTCP = true;
     },
     true},
    {"key_case_matters",
     [](SRTPProfile&, SRTPProfile& b) {
         b.key = std::make_shared<SRTPKey>("wvnfx19zzw1jdgwgkckgewkymja7fqp9cnvubgvz");
     },
     false},
    {"other_suite", [](SRTPProfile&, SRTPProfile& b) { b.suite = "AES_CM_128_HMAC_SHA1_32"; },
     false},
    {"sdes_and_dtls_names_differ",
     [](SRTPProfile&, SRTPProfile& b) { b.suite = "SRTP_AES128_CM_SHA1_80"; }, false},
};

class SRTPProfileEquivalence : public testing::TestWithParam<EquivalenceCase> {};

TEST_P(SRTPProfileEquivalence, ComparesLifetimeKeyAndSuite) {
    SRTPProfile a = Profile("AES_CM_128_HMAC_SHA1_80");
    SRTPProfile b = Profile("AES_CM_128_HMAC_SHA1_80");
    GetParam().change(a, b);
    EXPECT_EQ(GetParam().equivalent, AreSRTPProfilesEquivalent(a, b));
    EXPECT_EQ(GetParam().equivalent, AreSRTPProfilesEquivalent(b, a));
}

INSTANTIATE_TEST_SUITE_P(Cases, SRTPProfileEquivalence, testing::ValuesIn(kEquivalenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
