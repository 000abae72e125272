#include "zor/sip/NtlmAuth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/base/Base64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const std::string& raw) {
    return NtlmAuth::toB16(raw.data(), raw.size());
}

std::string LowerHex(const std::string& raw) {
    std::string h = Hex(raw);
    for (char& c : h) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return h;
}

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Bytes Utf16(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

Bytes AvPair(std::uint16_t id, const Bytes& value) {
    Bytes out(4);
    Put16(out, 0, id);
    Put16(out, 2, static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The challenge message of MS-NLMP 4.2.4.3: TargetName "Server", TargetInfo
// with the NetBIOS domain "Domain" and computer "Server", challenge
// 0123456789abcdef.
Bytes ChallengeMessage(const Bytes& targetName, const Bytes& targetInfo) {
    Bytes m(56, 0);
    std::memcpy(m.data(), "NTLMSSP", 8);
    Put32(m, 8, 2);
    Put16(m, 12, static_cast<std::uint16_t>(targetName.size()));
    Put16(m, 14, static_cast<std::uint16_t>(targetName.size()));
    Put32(m, 16, 56);
    Put32(m, 20, 0xe28a8233u);
    const std::uint8_t challenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::memcpy(m.data() + 24, challenge, 8);
    Put16(m, 40, static_cast<std::uint16_t>(targetInfo.size()));
    Put16(m, 42, static_cast<std::uint16_t>(targetInfo.size()));
    Put32(m, 44, static_cast<std::uint32_t>(56 + targetName.size()));
    const std::uint8_t version[8] = {0x06, 0x00, 0x70, 0x17, 0x00, 0x00, 0x00, 0x0f};
    std::memcpy(m.data() + 48, version, 8);
    m.insert(m.end(), targetName.begin(), targetName.end());
    m.insert(m.end(), targetInfo.begin(), targetInfo.end());
    return m;
}

Bytes SampleTargetInfo() {
    Bytes info = AvPair(2, Utf16("Domain"));
    Bytes computer = AvPair(1, Utf16("Server"));
    info.insert(info.end(), computer.begin(), computer.end());
    Bytes eol = AvPair(0, {});
    info.insert(info.end(), eol.begin(), eol.end());
    return info;
}

std::string B64(const Bytes& b) {
    return zor::base::b64_encode(b.data(), b.size());
}

Bytes Decode(const std::string& b64) {
    std::size_t length = 0;
    std::unique_ptr<unsigned char[]> data(zor::base::b64_decode(b64, &length));
    return Bytes(data.get(), data.get() + length);
}

// A field of the authenticate message.
Bytes Field(const Bytes& message, std::size_t at) {
    std::uint16_t length = Get16(message, at);
    std::uint32_t offset = Get32(message, at + 4);
    EXPECT_EQ(length, Get16(message, at + 2));
    EXPECT_LE(offset + length, message.size());
    return Bytes(message.begin() + offset, message.begin() + offset + length);
}

struct Fixed {
    std::uint8_t clientChallenge[8];
    std::uint8_t sessionKey[16];
    Fixed() {
        std::memset(clientChallenge, 0xaa, 8);
        std::memset(sessionKey, 0x55, 16);
    }
};

TEST(NtlmAuth, PublishedNtlmV2Example) {
    NtlmAuth ntlm("Domain", "User", "Password");
    EXPECT_EQ(LowerHex(ntlm.GetNtHash()), "a4f49c406510bdcab6824ee7c30fd852");
    EXPECT_EQ(LowerHex(ntlm.GetNtlmV2Hash()), "0c868a403bfd7a93a3001ef22ef02e3f");

    Fixed fixed;
    ntlm.SetFixedValuesForTest(fixed.clientChallenge, 0, fixed.sessionKey);
    const Bytes info = SampleTargetInfo();
    const std::string out = ntlm.getResponse(B64(ChallengeMessage(Utf16("Server"), info)));
    ASSERT_FALSE(out.empty());

    EXPECT_EQ(LowerHex(ntlm.GetNtProofStr()), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(LowerHex(ntlm.GetSessionBaseKey()), "8de40ccadbc14a82f15cb0ad0de95ca3");
    EXPECT_EQ(LowerHex(ntlm.GetEncryptedRandomSessionKey()), "c5dad2544fc9799094ce1ce90bc9d03e");

    // The authenticate message as sent.
    const Bytes m = Decode(out);
    ASSERT_GE(m.size(), 64u);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(Get32(m, 8), 3u);
    EXPECT_EQ(Get32(m, 60), 0x60988255u);
    EXPECT_EQ(Get32(m, 16), 64u);  // the payload starts right after the header
    EXPECT_EQ(Field(m, 12), Bytes(24, 0));
    Bytes blob = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    blob.insert(blob.end(), 8, 0xaa);
    blob.insert(blob.end(), 4, 0);
    blob.insert(blob.end(), info.begin(), info.end());
    blob.insert(blob.end(), 4, 0);
    const std::string proof = ntlm.GetNtProofStr();
    Bytes nt(proof.begin(), proof.end());
    nt.insert(nt.end(), blob.begin(), blob.end());
    EXPECT_EQ(Field(m, 20), nt);
    EXPECT_EQ(Field(m, 28), Utf16("Server"));
    EXPECT_EQ(Field(m, 36), Utf16("User"));
    EXPECT_TRUE(Field(m, 44).empty());
    const std::string encrypted = ntlm.GetEncryptedRandomSessionKey();
    EXPECT_EQ(Field(m, 52), Bytes(encrypted.begin(), encrypted.end()));
    EXPECT_EQ(m.size(), 64u + 24 + nt.size() + 12 + 8 + 16);
}

TEST(NtlmAuth, EmptyTargetNameUsesTheDomain) {
    NtlmAuth ntlm("Domain", "User", "Password");
    const Bytes m = Decode(ntlm.getResponse(B64(ChallengeMessage({}, SampleTargetInfo()))));
    ASSERT_GE(m.size(), 64u);
    EXPECT_EQ(Field(m, 28), Utf16("Domain"));
}

TEST(NtlmAuth, TimestampPairOfTheTargetInfoGoesIntoTheBlob) {
    NtlmAuth ntlm("Domain", "User", "Password");
    // The timestamp pair follows the end-of-list pair: the search does not stop there.
    Bytes info = AvPair(2, Utf16("Domain"));
    Bytes eol = AvPair(0, {});
    info.insert(info.end(), eol.begin(), eol.end());
    const Bytes stamp = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes ts = AvPair(7, stamp);
    info.insert(info.end(), ts.begin(), ts.end());
    ASSERT_FALSE(ntlm.getResponse(B64(ChallengeMessage(Utf16("S"), info))).empty());
    const auto& blob = ntlm.GetBlob();
    ASSERT_GE(blob.size(), 16u);
    EXPECT_EQ(Bytes(blob.data() + 8, blob.data() + 16), stamp);
}

TEST(NtlmAuth, WithoutTimestampTheBlobCarriesTheCurrentTime) {
    NtlmAuth ntlm("Domain", "User", "Password");
    ASSERT_FALSE(ntlm.getResponse(B64(ChallengeMessage(Utf16("S"), SampleTargetInfo()))).empty());
    const auto& blob = ntlm.GetBlob();
    std::uint64_t t = 0;
    for (int i = 7; i >= 0; --i) {
        t = (t << 8) | blob.data()[8 + i];
    }
    // 2020-01-01 in FILETIME is 132223104000000000; 2200 is far beyond.
    EXPECT_GT(t, 132223104000000000ull);
    EXPECT_LT(t, 195000000000000000ull);
}

TEST(NtlmAuth, RefusesMalformedChallenges) {
    const Bytes good = ChallengeMessage(Utf16("Server"), SampleTargetInfo());
    struct Case {
        const char* name;
        Bytes message;
    };
    std::vector<Case> cases;
    cases.push_back({"short", Bytes(good.begin(), good.begin() + 31)});
    Bytes badSig = good;
    badSig[0] = 'X';
    cases.push_back({"signature", badSig});
    Bytes badType = good;
    Put32(badType, 8, 3);
    cases.push_back({"type", badType});
    Bytes nameOutside = good;
    Put32(nameOutside, 16, 0xfffffff0u);
    cases.push_back({"target name offset", nameOutside});
    Bytes infoTooLong = good;
    Put16(infoTooLong, 40, 0xffff);
    cases.push_back({"target info length", infoTooLong});
    for (const auto& c : cases) {
        NtlmAuth ntlm("Domain", "User", "Password");
        EXPECT_TRUE(ntlm.getResponse(B64(c.message)).empty()) << c.name;
    }
    NtlmAuth ntlm("Domain", "User", "Password");
    EXPECT_TRUE(ntlm.getResponse("not base64!").empty());
    EXPECT_TRUE(ntlm.getResponse("").empty());
}

TEST(NtlmAuth, TruncatedPairListIsReadOnlyWithinTheTargetInfo) {
    NtlmAuth ntlm("Domain", "User", "Password");
    Bytes info = AvPair(2, Utf16("Domain"));
    info.push_back(7);  // a pair header cut short
    info.push_back(0);
    info.push_back(8);
    ASSERT_FALSE(ntlm.getResponse(B64(ChallengeMessage(Utf16("S"), info))).empty());
    const auto& blob = ntlm.GetBlob();
    // The target info stays as sent, after the fixed 28 bytes.
    EXPECT_EQ(Bytes(blob.data() + 28, blob.data() + 28 + info.size()), info);
}

TEST(NtlmAuth, TargetInfoTooLongForTheBlobIsLeftOut) {
    NtlmAuth ntlm("Domain", "User", "Password");
    Bytes info = AvPair(2, Bytes(1100, 0x41));
    ASSERT_FALSE(ntlm.getResponse(B64(ChallengeMessage(Utf16("S"), info))).empty());
    EXPECT_EQ(ntlm.GetBlob().size(), 32u);
}

TEST(NtlmAuth, LongTargetNameSizesTheMessage) {
    NtlmAuth ntlm("Domain", "User", "Password");
    const Bytes name(4000, 0x42);
    const Bytes m = Decode(ntlm.getResponse(B64(ChallengeMessage(name, SampleTargetInfo()))));
    ASSERT_GT(m.size(), 4000u);
    EXPECT_EQ(Field(m, 28), name);
}

class NtlmSignature : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(
            ntlm.getResponse(B64(ChallengeMessage(Utf16("S"), SampleTargetInfo()))).empty());
        ntlm.UseClientKeysAsServerKeysForTest();
    }
    NtlmAuth ntlm{"Domain", "User", "Password"};
};

TEST_F(NtlmSignature, RoundTripAndEachTamperingFails) {
    const std::string message = "<NTLM><1234ABCD><1><realm><target>";
    const std::string sig = ntlm.makeSignature(message, 100);
    ASSERT_EQ(sig.size(), 32u);
    EXPECT_EQ(sig.substr(0, 8), "01000000");
    EXPECT_EQ(sig.substr(24), "64000000");
    EXPECT_EQ(sig.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_TRUE(ntlm.verifySignature(sig, message, 100));
    std::string lower = sig;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(ntlm.verifySignature(lower, message, 100));

    zor::net::test::LogCapture log("net.ntlm");
    std::string changed = message;
    changed[3] = 'X';
    EXPECT_FALSE(ntlm.verifySignature(sig, changed, 100));
    EXPECT_EQ(log.Count("verifySignature: Invalid NTLMSSP_MESSAGE_SIGNATURE.Checksum."), 1u);
    EXPECT_FALSE(ntlm.verifySignature(sig, message, 101));
    EXPECT_EQ(log.Count("verifySignature: Invalid NTLMSSP_MESSAGE_SIGNATURE.SeqNum."), 1u);
    std::string version = sig;
    version[0] = '1';
    EXPECT_FALSE(ntlm.verifySignature(version, message, 100));
    EXPECT_EQ(log.Count("verifySignature: Invalid NTLMSSP_MESSAGE_SIGNATURE.Version."), 1u);
    EXPECT_FALSE(ntlm.verifySignature(sig.substr(1), message, 100));
    EXPECT_FALSE(ntlm.verifySignature(sig + "0", message, 100));
    EXPECT_EQ(log.Count("verifySignature: Invalid signature size."), 2u);
    EXPECT_FALSE(ntlm.verifySignature("", message, 100));
    EXPECT_EQ(log.Count("verifySignature: Signature is empty."), 1u);
    EXPECT_FALSE(ntlm.verifySignature(sig, "", 100));
    EXPECT_EQ(log.Count("verifySignature: Message is empty."), 1u);
}

TEST_F(NtlmSignature, ServerKeysDifferFromClientKeys) {
    NtlmAuth other{"Domain", "User", "Password"};
    ASSERT_FALSE(other.getResponse(B64(ChallengeMessage(Utf16("S"), SampleTargetInfo()))).empty());
    // Without the test override the client's own signature is no server signature.
    EXPECT_FALSE(other.verifySignature(other.makeSignature("m", 100), "m", 100));
}

TEST(NtlmAuth, KeyMaterialEdgeCases) {
    zor::net::test::LogCapture log("net.ntlm");
    NtlmAuth noDomain("", "User", "Password");
    EXPECT_EQ(noDomain.GetNtlmV2Hash(), std::string(16, '\0'));
    EXPECT_EQ(log.Count("updateNtlmV2Hash: Domain is not provided."), 1u);
    NtlmAuth noUser("Domain", "", "Password");
    EXPECT_EQ(noUser.GetNtlmV2Hash(), std::string(16, '\0'));
    EXPECT_EQ(log.Count("updateNtlmV2Hash: Username is not provided."), 1u);
    NtlmAuth noPassword("Domain", "User", "");
    EXPECT_EQ(LowerHex(noPassword.GetNtHash()), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(log.Count("updateNtlmHash: Password is not provided."), 1u);

    // Letters outside ASCII keep their case: "ü" differs from "Ü" in the key.
    NtlmAuth lower("Domain", "j\xc3\xbcrgen", "pw");
    NtlmAuth upper("Domain", "J\xc3\x9cRGEN", "pw");
    NtlmAuth asciiUpper("Domain", "J\xc3\xbcRGEN", "pw");
    EXPECT_NE(lower.GetNtlmV2Hash(), upper.GetNtlmV2Hash());
    EXPECT_EQ(lower.GetNtlmV2Hash(), asciiUpper.GetNtlmV2Hash());
}

TEST(NtlmMessageType3, FieldsAndLengthLimit) {
    NtlmMessageType3 m;
    m.setUsername("");
    m.setWorkstationName("WS");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(m.encode(out));
    EXPECT_EQ(out.size(), 64u + 4);
    EXPECT_EQ(Get16(out, 36), 0u);
    EXPECT_EQ(Field(out, 44), Utf16("WS"));
    std::vector<std::uint8_t> big(70000, 1);
    m.setLmResponse(big.data(), static_cast<std::uint32_t>(big.size()));
    std::string b64 = "x";
    EXPECT_FALSE(m.printMessageB64(b64));
    EXPECT_TRUE(b64.empty());
}

}  // namespace
