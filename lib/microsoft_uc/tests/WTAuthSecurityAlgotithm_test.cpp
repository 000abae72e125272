// The WS-Trust security helpers against worked values: digests, MACs, the
// P_SHA-1 derivation, Base64 secrets, wsu times, entropy, device
// identifiers and the signature block.

#include "zor/msproto/WTAuthSecurityAlgotithm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RootCapture.h"
#include "WTAuthSecurityTestSupport.h"
#include "endpoint/LocalContact.h"
#include "zor/base/Base64.h"

namespace {

using W = WTAuthSecurityAlgotithm;
using wta::test::Bytes;
using wta::test::Hex;
using wta::test::Repeat;
using wta::test::Seeded;
using wta::test::Slice;

std::vector<unsigned char> Range(unsigned char first, unsigned char last) {
    std::vector<unsigned char> out;
    for (unsigned b = first; b <= last; ++b) {
        out.push_back(static_cast<unsigned char>(b));
    }
    return out;
}

std::string Wsu(const std::tm& time) {
    std::string text;
    W::TimeToWsuString(&text, &time);
    return text;
}

TEST(WTAuthSecurityAlgotithm, Sha1GivesTheFips180Digests) {
    struct Case {
        std::string data;
        std::string digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        const auto data = Bytes(c.data);
        const auto digest = W::Sha1(data.data(), data.size());
        ASSERT_TRUE(digest) << c.data;
        EXPECT_EQ(Hex(*digest), c.digest) << c.data;
    }
    EXPECT_FALSE(W::Sha1(nullptr, 3));
    ASSERT_TRUE(W::Sha1(nullptr, 0));
    EXPECT_EQ(Hex(*W::Sha1(nullptr, 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(WTAuthSecurityAlgotithm, HmacSha1GivesTheRfc2202Digests) {
    struct Case {
        std::vector<unsigned char> key;
        std::vector<unsigned char> data;
        std::string digest;
    };
    const Case cases[] = {
        {Repeat(0x0b, 20), Bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Range(0x01, 0x19), Repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Repeat(0x0c, 20), Bytes("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Repeat(0xaa, 80), Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Repeat(0xaa, 80),
         Bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        unsigned char out[20] = {};
        const auto digest = W::HmacSha1(c.key.data(), static_cast<int>(c.key.size()),
                                        c.data.data(), static_cast<int>(c.data.size()), out);
        ASSERT_TRUE(digest) << c.digest;
        EXPECT_EQ(Hex(*digest), c.digest);
        EXPECT_EQ(Hex(out, sizeof out), c.digest);
    }
}

TEST(WTAuthSecurityAlgotithm, HmacSha1RefusesBadArgumentsWithoutWriting) {
    const auto key = Repeat(0x0b, 20);
    const auto data = Bytes("Hi There");
    struct Case {
        const unsigned char* key;
        int keyLength;
        const unsigned char* data;
        int dataLength;
    };
    const Case cases[] = {
        {key.data(), -1, data.data(), 8},
        {key.data(), 20, data.data(), -1},
        {nullptr, 20, data.data(), 8},
        {key.data(), 20, nullptr, 8},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> out(20, 0xee);
        EXPECT_FALSE(W::HmacSha1(c.key, c.keyLength, c.data, c.dataLength, out.data()));
        EXPECT_EQ(out, Repeat(0xee, 20));
    }
}

TEST(WTAuthSecurityAlgotithm, PSha1RefusesBadArgumentsWithoutWriting) {
    const auto secret = Seeded(32, 1);
    const auto seed = Seeded(32, 2);
    std::vector<unsigned char> out(40, 0xee);
    struct Case {
        const unsigned char* secret;
        int secretLength;
        const unsigned char* seed;
        int seedLength;
        unsigned char* out;
        int outLength;
    };
    const Case cases[] = {
        {nullptr, 32, seed.data(), 32, out.data(), 20},
        {secret.data(), 32, nullptr, 32, out.data(), 20},
        {secret.data(), 32, seed.data(), 32, nullptr, 20},
        {secret.data(), -1, seed.data(), 32, out.data(), 20},
        {secret.data(), 32, seed.data(), -1, out.data(), 20},
        {secret.data(), 32, seed.data(), 32, out.data(), 0},
        {secret.data(), 32, seed.data(), 32, out.data(), -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W::PSha1(c.secret, c.secretLength, c.seed, c.seedLength, c.out, c.outLength),
                  nullptr);
        EXPECT_EQ(out, Repeat(0xee, 40));
    }
}

TEST(WTAuthSecurityAlgotithm, PSha1ChainsHmacBlocksAndWritesOnlyTheLengthAsked) {
    const auto secret = Seeded(32, 3);
    const auto seed = Seeded(32, 4);
    // A(1) = HMAC(secret, seed), A(2) = HMAC(secret, A(1)); block i is
    // HMAC(secret, A(i) followed by seed).
    const auto a1 = *W::HmacSha1(secret.data(), 32, seed.data(), 32);
    const auto a2 = *W::HmacSha1(secret.data(), 32, a1.data(), 20);
    std::vector<unsigned char> in1(a1.begin(), a1.end());
    in1.insert(in1.end(), seed.begin(), seed.end());
    std::vector<unsigned char> in2(a2.begin(), a2.end());
    in2.insert(in2.end(), seed.begin(), seed.end());
    const auto block1 = *W::HmacSha1(secret.data(), 32, in1.data(), static_cast<int>(in1.size()));
    const auto block2 = *W::HmacSha1(secret.data(), 32, in2.data(), static_cast<int>(in2.size()));
    std::vector<unsigned char> expected(block1.begin(), block1.end());
    expected.insert(expected.end(), block2.begin(), block2.end());

    for (const int length : {1, 20, 32, 40}) {
        std::vector<unsigned char> out(48, 0xee);
        EXPECT_EQ(W::PSha1(secret.data(), 32, seed.data(), 32, out.data(), length), out.data());
        EXPECT_EQ(Hex(out.data(), length), Hex(expected.data(), length)) << length;
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + length, out.end()),
                  Repeat(0xee, 48 - length))
            << length;
    }
}

TEST(WTAuthSecurityAlgotithm, BinarySecretIsTheRfc4648Base64) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        const auto bytes = Bytes(c.bytes);
        EXPECT_EQ(W::CreateBinarySecret(bytes.data(), static_cast<int>(bytes.size())), c.text)
            << c.bytes;
    }
    const auto bytes = Bytes("foobar");
    EXPECT_EQ(W::CreateBinarySecret(nullptr, 6), "");
    EXPECT_EQ(W::CreateBinarySecret(bytes.data(), -1), "");
}

TEST(WTAuthSecurityAlgotithm, EntropyFillsExactlyTheLengthWithFreshBytes) {
    std::vector<unsigned char> first(33, 0);
    std::vector<unsigned char> second(33, 0);
    W::CreateEntropy(first.data(), 32);
    W::CreateEntropy(second.data(), 32);
    EXPECT_NE(std::vector<unsigned char>(first.begin(), first.begin() + 32),
              std::vector<unsigned char>(second.begin(), second.begin() + 32));
    EXPECT_NE(std::vector<unsigned char>(first.begin(), first.begin() + 32), Repeat(0, 32));
    EXPECT_EQ(first[32], 0);
    EXPECT_EQ(second[32], 0);

    std::vector<unsigned char> untouched(8, 0xee);
    W::CreateEntropy(untouched.data(), 0);
    W::CreateEntropy(untouched.data(), -1);
    W::CreateEntropy(nullptr, 8);
    EXPECT_EQ(untouched, Repeat(0xee, 8));
}

TEST(WTAuthSecurityAlgotithm, WsuTimeReadsTheSixFieldsAndWritesThemBack) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"2027-01-01T08:58:26Z", "2027-01-01T08:58:26"},
        {"2027-01-01T08:58:26.1234567Z", "2027-01-01T08:58:26"},
        {"2027-01-01T08:58:26", "2027-01-01T08:58:26"},
        {"0999-03-04T05:06:07Z", "0999-03-04T05:06:07"},
        {"2028-2-29T1:2:3Z", "2028-02-29T01:02:03"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59"},
    };
    for (const auto& c : cases) {
        const auto time = W::WsuTimeStringToTime(c.text);
        ASSERT_TRUE(time) << c.text;
        EXPECT_EQ(Wsu(*time), c.written);
    }
    const auto time = *W::WsuTimeStringToTime("2027-01-02T03:04:05Z");
    EXPECT_EQ(time.tm_year, 127);
    EXPECT_EQ(time.tm_mon, 0);
    EXPECT_EQ(time.tm_mday, 2);
    EXPECT_EQ(time.tm_hour, 3);
    EXPECT_EQ(time.tm_min, 4);
    EXPECT_EQ(time.tm_sec, 5);
    EXPECT_EQ(time.tm_wday, 0);
    EXPECT_EQ(time.tm_yday, 0);
    EXPECT_EQ(time.tm_isdst, 0);
}

TEST(WTAuthSecurityAlgotithm, WsuTimeRefusesTextsOutsideTheForm) {
    const char* const cases[] = {
        "",
        "2027-01-01",
        "2027-01-01T00:00",
        "2027/01/01T00:00:00Z",
        "2027-01-01 00:00:00Z",
        " 2027-01-01T00:00:00Z",
        "+2027-01-01T00:00:00Z",
        "2027-+1-01T00:00:00Z",
        "0000-01-01T00:00:00Z",
        "10000-01-01T00:00:00Z",
        "99999999999-01-01T00:00:00Z",
        "2027-00-01T00:00:00Z",
        "2027-13-01T00:00:00Z",
        "2027-02-29T00:00:00Z",
        "2027-04-31T00:00:00Z",
        "2027-01-00T00:00:00Z",
        "2027-01-01T24:00:00Z",
        "2027-01-01T00:60:00Z",
        "2027-01-01T00:00:60Z",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(W::WsuTimeStringToTime(text)) << text;
    }
}

TEST(WTAuthSecurityAlgotithm, WsuTextPadsEveryField) {
    std::tm time{};
    time.tm_year = 5 - 1900;
    time.tm_mon = 0;
    time.tm_mday = 2;
    time.tm_hour = 3;
    time.tm_min = 4;
    time.tm_sec = 5;
    EXPECT_EQ(Wsu(time), "0005-01-02T03:04:05");

    std::string text = "kept";
    W::TimeToWsuString(&text, nullptr);
    EXPECT_EQ(text, "kept");
    W::TimeToWsuString(nullptr, &time);
}

// A zone with daylight saving time for the test's lifetime.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

TEST(WTAuthSecurityAlgotithm, ExpiryIsFiveMinutesLaterOnTheUtcCalendar) {
    struct Case {
        std::string created;
        std::string expires;
    };
    const Case cases[] = {
        {"2027-12-31T23:58:00Z", "2028-01-01T00:03:00"},
        {"2028-02-28T23:57:30Z", "2028-02-29T00:02:30"},
        {"2027-02-28T23:59:00Z", "2027-03-01T00:04:00"},
        {"2027-01-01T08:58:26Z", "2027-01-01T09:03:26"},
        // Local clock changes of New York and Berlin at these hours.
        {"2027-03-14T01:58:00Z", "2027-03-14T02:03:00"},
        {"2027-11-07T01:58:00Z", "2027-11-07T02:03:00"},
        {"2027-03-28T01:58:00Z", "2027-03-28T02:03:00"},
    };
    for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin"}) {
        const ScopedZone scoped(zone);
        for (const auto& c : cases) {
            const auto created = W::WsuTimeStringToTime(c.created);
            ASSERT_TRUE(created) << c.created;
            const auto expires = W::AddMinutes(*created, 5);
            ASSERT_TRUE(expires) << c.created;
            EXPECT_EQ(Wsu(*expires), c.expires) << zone << " " << c.created;
        }
    }
    EXPECT_FALSE(W::AddMinutes(*W::WsuTimeStringToTime("9999-12-31T23:58:00Z"), 5));
}

TEST(WTAuthSecurityAlgotithm, TimestampOfTheLastMinutesOfTheYearExpiresNextYear) {
    EXPECT_EQ(W::CreateTimestamp("2027-12-31T23:58:00.5Z"),
              "<wsu:Timestamp xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
              "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"timestamp\">"
              "<wsu:Created>2027-12-31T23:58:00Z</wsu:Created>"
              "<wsu:Expires>2028-01-01T00:03:00Z</wsu:Expires></wsu:Timestamp>");
    EXPECT_FALSE(W::CreateTimestamp("not a time"));
    EXPECT_FALSE(W::CreateTimestamp(""));
}

TEST(WTAuthSecurityAlgotithm, DeviceIdIsTheEndpointsEpidInstanceUuid) {
    const std::string epid = "0A1B2C3D4E5F";
    const std::string id = W::CreateDeviceID(epid);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ("urn:uuid:" + id, endpoint::LocalContact::InstanceFromEpid(epid));
    EXPECT_EQ(id, W::CreateDeviceID(epid));
    EXPECT_NE(id, W::CreateDeviceID("0A1B2C3D4E5E"));
    // Version 5 and the RFC 4122 variant.
    EXPECT_EQ(id[14], '5');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
}

struct SignatureInputs {
    std::vector<unsigned char> client = Seeded(32, 11);
    std::vector<unsigned char> server = Seeded(32, 12);
    std::string timestamp = *W::CreateTimestamp("2027-01-01T08:58:26Z");
};

TEST(WTAuthSecurityAlgotithm, SignatureDigestsTheTimestampAndMacsSignedInfoWithTheComputedKey) {
    const SignatureInputs in;
    const auto block = W::CreateSTRSignature(in.timestamp, in.client, in.server, "_a1b2");
    ASSERT_TRUE(block);

    const auto digest =
        W::Sha1(reinterpret_cast<const unsigned char*>(in.timestamp.data()), in.timestamp.size());
    const std::string signedInfo =
        "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
        "</CanonicalizationMethod>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#hmac-sha1\">"
        "</SignatureMethod>"
        "<Reference URI=\"#timestamp\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"></Transform>"
        "</Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>"
        "<DigestValue>" +
        zor::base::b64_encode(digest->data(), digest->size()) +
        "</DigestValue></Reference></SignedInfo>";
    unsigned char key[32];
    ASSERT_TRUE(W::PSha1(in.client.data(), 32, in.server.data(), 32, key, 32));
    const auto mac = W::HmacSha1(key, 32, reinterpret_cast<const unsigned char*>(signedInfo.data()),
                                 static_cast<int>(signedInfo.size()));
    EXPECT_EQ(*block,
              "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" + signedInfo +
                  "<SignatureValue>" + zor::base::b64_encode(mac->data(), mac->size()) +
                  "</SignatureValue><KeyInfo><wsse:SecurityTokenReference "
                  "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                  "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
                  "wsse:TokenType=\"http://docs.oasis-open.org/wss/"
                  "oasis-wss-saml-token-profile-1.1#SAMLV1.1\">"
                  "<wsse:KeyIdentifier ValueType=\"http://docs.oasis-open.org/wss/"
                  "oasis-wss-saml-token-profile-1.0#SAMLAssertionID\">_a1b2</wsse:KeyIdentifier>"
                  "</wsse:SecurityTokenReference></KeyInfo></Signature>");
}

TEST(WTAuthSecurityAlgotithm, SignatureEscapesTheAssertionId) {
    const SignatureInputs in;
    const auto block = W::CreateSTRSignature(in.timestamp, in.client, in.server, "a&b<c>d");
    ASSERT_TRUE(block);
    EXPECT_EQ(Slice(*block, "<wsse:KeyIdentifier", "</wsse:KeyIdentifier>")
                  .substr(std::string("<wsse:KeyIdentifier ValueType=\"http://docs.oasis-open.org/"
                                      "wss/oasis-wss-saml-token-profile-1.0#SAMLAssertionID\">")
                              .size()),
              "a&amp;b&lt;c&gt;d</wsse:KeyIdentifier>");
}

TEST(WTAuthSecurityAlgotithm, SignatureNeedsBothEntropiesOfThirtyTwoBytes) {
    const SignatureInputs in;
    const std::vector<unsigned char> none;
    const auto short31 = Seeded(31, 5);
    const auto long33 = Seeded(33, 6);
    struct Case {
        const std::vector<unsigned char>& client;
        const std::vector<unsigned char>& server;
    };
    const Case cases[] = {
        {none, in.server}, {short31, in.server}, {long33, in.server},
        {in.client, none}, {in.client, short31}, {none, none},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(W::CreateSTRSignature(in.timestamp, c.client, c.server, "_a"))
            << c.client.size() << "/" << c.server.size();
    }
}

TEST(WTAuthSecurityAlgotithm, SignatureLogsItsNameAndNoSecret) {
    const SignatureInputs in;
    std::optional<std::string> block;
    std::vector<std::string> messages;
    {
        zor::log::test::RootCapture capture("wtasignaturecapture");
        block = W::CreateSTRSignature(in.timestamp, in.client, in.server, "_a1b2");
        W::CreateSTRSignature(in.timestamp, {}, in.server, "_a1b2");
        messages = capture.Messages();
    }
    ASSERT_TRUE(block);
    unsigned char key[32];
    ASSERT_TRUE(W::PSha1(in.client.data(), 32, in.server.data(), 32, key, 32));
    const std::string secrets[] = {
        Hex(key, 32),
        zor::base::b64_encode(key, 32),
        Hex(in.client),
        zor::base::b64_encode(in.client.data(), in.client.size()),
        Hex(in.server),
        zor::base::b64_encode(in.server.data(), in.server.size()),
        Slice(*block, "<SignatureValue>", "</SignatureValue>"),
    };
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "[WTA] CreateSTRSignature");
    EXPECT_EQ(messages[1], "[WTA] CreateSTRSignature");
    EXPECT_EQ(messages[2],
              "[WTA] CreateSTRSignature : the entropies are not 32 bytes each, nothing signed");
    for (const auto& line : messages) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

TEST(WTAuthSecurityAlgotithm, HelpersGiveTheSameResultsOnThreadsAtOnce) {
    const SignatureInputs in;
    const auto expected = *W::CreateSTRSignature(in.timestamp, in.client, in.server, "_a1b2");
    constexpr int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (W::CreateSTRSignature(in.timestamp, in.client, in.server, "_a1b2") != expected ||
                    W::CreateTimestamp("2027-01-01T08:58:26Z") != in.timestamp) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
