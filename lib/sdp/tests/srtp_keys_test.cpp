#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zor/base/Base64.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/sip/SRTPKey.h"
#include "zor/sip/SRTPProfile.h"
#include "zor/sip/TLSProfile.h"

using namespace zor::sip;

namespace {

std::vector<unsigned char> Decoded(const SRTPKey& key) {
    unsigned long length = 0;
    std::unique_ptr<unsigned char[]> bytes(key.getKey(length));
    if (!bytes) {
        return {};
    }
    return std::vector<unsigned char>(bytes.get(), bytes.get() + length);
}

// 0, 1, 2, ... so every byte tells where it came from.
std::vector<unsigned char> Material(std::size_t n) {
    std::vector<unsigned char> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = static_cast<unsigned char>(i);
    }
    return m;
}

std::vector<unsigned char> Range(unsigned first, unsigned last) {
    std::vector<unsigned char> r;
    for (unsigned i = first; i <= last; ++i) {
        r.push_back(static_cast<unsigned char>(i));
    }
    return r;
}

}  // namespace

TEST(SRTPKey, DefaultKeysAreRandomThirtyBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        SRTPKey key;
        EXPECT_EQ(key.getKeyInBase64().size(), 40u);
        EXPECT_EQ(key.getKeyInBase64().find('='), std::string::npos);
        EXPECT_EQ(Decoded(key).size(), 30u);
        seen.insert(key.getKey());
    }
    EXPECT_EQ(seen.size(), 8u);
    // A key made from the empty text is random too.
    EXPECT_NE(SRTPKey("").getKeyInBase64(), SRTPKey("").getKeyInBase64());
    EXPECT_EQ(Decoded(SRTPKey("")).size(), 30u);
}

TEST(SRTPKey, KeepsGivenTextUnchecked) {
    // RFC 4568 section 9.1.
    const std::string rfc = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    EXPECT_EQ(SRTPKey(rfc).getKeyInBase64(), rfc);
    EXPECT_EQ(Decoded(SRTPKey(rfc)).size(), 30u);
    const SRTPKey bad("not base64!");
    EXPECT_EQ(bad.getKeyInBase64(), "not base64!");
    unsigned long length = 99;
    EXPECT_EQ(std::unique_ptr<unsigned char[]>(bad.getKey(length)), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(SRTPKey, GenerateRandomKeyLengths) {
    SRTPKey key("AAAA");
    EXPECT_TRUE(key.generateRandomKey(0));
    EXPECT_TRUE(key.generateRandomKey(-3));
    EXPECT_EQ(key.getKeyInBase64(), "AAAA");
    EXPECT_TRUE(key.generateRandomKey(46));
    EXPECT_EQ(Decoded(key).size(), 46u);
    SRTPKey copy(key);
    EXPECT_EQ(copy.getKey(), key.getKey());
    copy = copy;
    EXPECT_EQ(copy.getKey(), key.getKey());
}

TEST(SRTPKey, CutsRfc5764KeyingMaterial) {
    const std::vector<unsigned char> full = Material(60);
    SRTPKey client("x"), server("y");
    ASSERT_TRUE(
        client.assignRfc5764KeyingMaterial(full.data(), full.size(), SRTPKey::CLIENT_WRITE_KEY));
    ASSERT_TRUE(
        server.assignRfc5764KeyingMaterial(full.data(), full.size(), SRTPKey::SERVER_WRITE_KEY));
    std::vector<unsigned char> want = Range(0, 15);
    for (unsigned char b : Range(32, 45))
        want.push_back(b);
    EXPECT_EQ(Decoded(client), want);
    want = Range(16, 31);
    for (unsigned char b : Range(46, 59))
        want.push_back(b);
    EXPECT_EQ(Decoded(server), want);
}

TEST(SRTPKey, RejectsShortMaterialAndUnknownKinds) {
    const std::vector<unsigned char> m = Material(59);
    SRTPKey key("kept");
    EXPECT_FALSE(key.assignRfc5764KeyingMaterial(m.data(), 59, SRTPKey::SERVER_WRITE_KEY));
    EXPECT_EQ(key.getKey(), "kept");
    EXPECT_FALSE(key.assignRfc5764KeyingMaterial(m.data(), 45, SRTPKey::CLIENT_WRITE_KEY));
    EXPECT_FALSE(
        key.assignRfc5764KeyingMaterial(m.data(), 59, static_cast<SRTPKey::Rfc5764KeyType>(2)));
    EXPECT_EQ(key.getKey(), "kept");
    // 46 bytes are enough for the client's half.
    EXPECT_TRUE(key.assignRfc5764KeyingMaterial(m.data(), 46, SRTPKey::CLIENT_WRITE_KEY));
    EXPECT_EQ(Decoded(key).size(), 30u);
}

TEST(SRTPProfile, Defaults) {
    const SRTPProfile p;
    EXPECT_TRUE(p.suite.empty());
    EXPECT_EQ(p.key, nullptr);
    EXPECT_TRUE(p.mki.empty());
    EXPECT_EQ(p.tag, 0xFFFFFFFFu);
    EXPECT_EQ(p.lifetime, 48);
    EXPECT_EQ(p.windowSizeHint, 0);
    EXPECT_EQ(p.keyDerivationRate, 0);
    EXPECT_FALSE(p.unauthenticatedSRTP || p.unencryptedSRTP || p.unencryptedSRTCP ||
                 p.fecOrderSRTP_FEC);
}

TEST(TLSProfile, EveryMemberTakesPartInInequality) {
    TLSProfile base;
    base.certificate = "-----BEGIN CERTIFICATE-----";
    base.fingerprint = "AB:CD";
    base.hashFunction = zor::encryption::HASH_FUNC_SHA256;
    base.privateKey = "-----BEGIN PRIVATE KEY-----";
    EXPECT_FALSE(base != base);
    std::vector<TLSProfile> changed(4, base);
    changed[0].certificate += "x";
    changed[1].fingerprint = "ab:cd";
    changed[2].hashFunction = zor::encryption::HASH_FUNC_SHA1;
    changed[3].privateKey += "x";
    for (const TLSProfile& other : changed) {
        EXPECT_TRUE(base != other);
    }
    EXPECT_FALSE(TLSProfile() != TLSProfile());
}

TEST(VideoResolution, TextForm) {
    using namespace zor::mediadescription;
    const std::pair<VideoResolution, const char*> cases[] = {
        {HD1080_RESOLUTION, "1920x1080"}, {HD720_RESOLUTION, "1280x720"},
        {CIF_RESOLUTION, "352x288"},      {UHD8K_RESOLUTION, "7680x4320"},
        {EMPTY_RESOLUTION, "0x0"},        {QWXGA_RESOLUTION, "2048x1152"},
        {SQCIF_RESOLUTION, "128x96"},     {CIF16_RESOLUTION, "1408x1152"}};
    for (const auto& [resolution, text] : cases) {
        std::ostringstream out;
        out << resolution;
        EXPECT_EQ(out.str(), text);
    }
}
