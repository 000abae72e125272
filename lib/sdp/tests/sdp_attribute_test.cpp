/*
 * Feeds SDP text through SdpScanner into SdpAttribute::Match and checks the type, the values read
 * and the text printed back. A parameterised test runs a table of single lines, with known lines
 * behind them that show where the scanner stands afterwards. The plain tests look at getters, at
 * attributes built in code and at the point where matching stops. Match returns a raw pointer that
 * the tests take over in a unique_ptr. The scanner keeps its position between calls, so calls must
 * come in the order of the lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// The text is returned by value because the printer is gone after the call. An attribute with
// nothing to write gives an empty string, which the tests below rely on.
std::string Printed(const SdpAttribute& a) {
    SipStringPrinter printer;
    a.Print(printer);
    return printer.GetText();
}

// One row of the table. The type is an int rather than the enum so that -1 can mark a refused
// line; for such a row the printed text is not looked at.
struct AttributeCase {
    const char* line;     // the value after "a="
    int type;             // -1: dropped
    const char* printed;  // null: as read
};

// Carries no state of its own. The parameterised tests run as Cases/SdpAttributeMatch, so the
// plain tests below can use the same suite name without clashing with them.
class SdpAttributeMatch : public testing::TestWithParam<AttributeCase> {};

// The type alone cannot show that a line was taken correctly, so the test also counts what follows
// it. For the row "rtcp-mux" the first two lines are identical, and the second match followed by
// null proves that they were read one at a time.
TEST_P(SdpAttributeMatch, ReadsAndPrints) {
    const AttributeCase& c = GetParam();
    const std::string line = std::string("a=") + c.line + "\r\n";
    // A dropped line lets the next line through, matched from the start.
    SdpScanner scanner(line + "a=rtcp-mux\r\nm=audio 9 RTP/AVP 0\r\n");
    std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
    // Holds for dropped rows too, since Match goes on to the next line by itself instead of
    // returning null for a line it refuses.
    ASSERT_NE(a, nullptr);
    // With "rtcp:0" the first attribute returned is already the rtcp-mux from the second line. The
    // checks below would find no further attribute, so the test ends here.
    if (c.type < 0) {
        EXPECT_EQ(a->GetType(), SdpAttribute::RTCP_MUX);
        return;
    }
    EXPECT_EQ(a->GetType(), c.type);
    // The line includes "a=" and the line end, so a null expectation demands an exact round trip.
    // Rows with their own text cover input that is written back in another form.
    EXPECT_EQ(Printed(*a), c.printed ? std::string(c.printed) : line);
    // Shows that the first match took its own line and no more: a leftover or an extra line taken
    // would change what comes back here.
    std::unique_ptr<SdpAttribute> next(SdpAttribute::Match(scanner));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetType(), SdpAttribute::RTCP_MUX);
    // At the "m=" line Match must return null and leave the line in place, or the MatchLine check
    // after it would fail.
    EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
    EXPECT_TRUE(scanner.MatchLine('m'));
}

// The table also holds this key in a crypto line without a lifetime, so reading a line and
// building from a profile are held to the same printed form.
const char* const kKey = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
// 32 octets, the length of a SHA-256 digest. The hex digits must be upper case: the table shows
// that "sha-256 ab:cd" is not taken as a fingerprint.
const char* const kSha256 =
    "19:E2:1C:3B:4B:9F:81:E6:B8:5C:F4:A5:A8:D8:73:04:BB:05:2F:70:9F:04:A9:0E:05:E9:26:33:E8:70:88:"
    "A2";

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpAttributeMatch,
    testing::Values(
        AttributeCase{"rtcp-mux", SdpAttribute::RTCP_MUX, nullptr},
        AttributeCase{"rtcp-rsize", SdpAttribute::PROPERTY, nullptr},
        AttributeCase{"x-foo:bar", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-foo:", SdpAttribute::PROPERTY, nullptr},
        AttributeCase{"csup:foo", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"", SdpAttribute::PROPERTY, nullptr},
        AttributeCase{"ice-ufrag:8hhY", SdpAttribute::ICE_UFRAG, nullptr},
        AttributeCase{"ice-pwd:asd88fgpdd777uzjYhagZg", SdpAttribute::ICE_PWD, nullptr},
        AttributeCase{"ice-pwd:a b", SdpAttribute::STRING_VALUE, nullptr},
        // RFC 3605.
        AttributeCase{"rtcp:53020", SdpAttribute::RTCP_PORT, nullptr},
        AttributeCase{"rtcp:53020 IN IP4 126.16.64.4", SdpAttribute::RTCP_PORT, nullptr},
        AttributeCase{"rtcp:53020 IN IP6 2001:2345:6789:ABCD:EF01:2345:6789:ABCD",
                      SdpAttribute::RTCP_PORT,
                      "a=rtcp:53020 IN IP6 2001:2345:6789:abcd:ef01:2345:6789:abcd\r\n"},
        AttributeCase{"rtcp:9 IN IP4 0.0.0.0", SdpAttribute::RTCP_PORT, "a=rtcp:9\r\n"},
        AttributeCase{"rtcp:9\tIN  IP4\t10.0.0.1 ", SdpAttribute::RTCP_PORT,
                      "a=rtcp:9 IN IP4 10.0.0.1\r\n"},
        AttributeCase{"rtcp:0", -1, nullptr}, AttributeCase{"rtcp:65536", -1, nullptr},
        AttributeCase{"rtcp:99999999999999999999999", -1, nullptr},
        AttributeCase{"rtcp:65535 IN IP4 10.0.0.1", SdpAttribute::RTCP_PORT, nullptr},
        AttributeCase{"rtcp:70000 IN IP4 10.0.0.1", -1, nullptr},
        AttributeCase{"rtcp:4294967297", -1, nullptr},
        AttributeCase{"rtcp:9 IN IP4 host.example", -1, nullptr},
        AttributeCase{"setup:actpass", SdpAttribute::SETUP, nullptr},
        AttributeCase{"setup:holdconn", SdpAttribute::SETUP, nullptr},
        AttributeCase{"setup:other", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"connection:new", SdpAttribute::CONNECTION, nullptr},
        AttributeCase{"connection:existing", SdpAttribute::CONNECTION, nullptr},
        // RFC 4568 section 9.1 and 9.2.
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 "
                      "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4",
                      SdpAttribute::CRYPTO, nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_32 "
                      "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32",
                      SdpAttribute::CRYPTO, nullptr},
        // Two inline keys fit no crypto pattern: a name/value pair.
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 "
                      "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4;"
                      "inline:QUJjZGVmMTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5|2^20|2:4 FEC_ORDER=FEC_SRTP",
                      SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"crypto:2 F8_128_HMAC_SHA1_80 "
                      "inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJDREUw|2^20|1:4 FEC_ORDER=FEC_SRTP",
                      SdpAttribute::CRYPTO,
                      "a=crypto:2 F8_128_HMAC_SHA1_80 "
                      "inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJDREUw|2^20|1:4\r\n"},
        AttributeCase{
            "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
            SdpAttribute::CRYPTO,
            "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
            "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^48\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^31|1:4", SdpAttribute::CRYPTO,
                      nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^0", -1, nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^65", -1, nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^64", SdpAttribute::CRYPTO,
                      nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA KDR=25", -1, nullptr},
        // A tag beyond 32 bits is refused, not wrapped.
        AttributeCase{"crypto:4294967296 AES_CM_128_HMAC_SHA1_80 inline:AAAA", -1, nullptr},
        AttributeCase{"crypto:99999999999999999999 AES_CM_128_HMAC_SHA1_80 inline:AAAA", -1,
                      nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^99999999999999999999", -1,
                      nullptr},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA KDR=24", SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48 KDR=24\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA WSH=32", SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA WSH=128", SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48 WSH=128\r\n"},
        // A hint beyond its field is ignored like one below 64.
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA WSH=2147483647",
                      SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48 WSH=2147483647\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA WSH=4294967424",
                      SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48\r\n"},
        AttributeCase{"crypto:7 AES_CM_128_HMAC_SHA1_80 inline:AAAA "
                      "FEC_ORDER=SRTP_FEC;UNENCRYPTED_SRTCP",
                      SdpAttribute::CRYPTO,
                      "a=crypto:7 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48 UNENCRYPTED_SRTCP "
                      "FEC_ORDER=SRTP_FEC\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA UNAUTHENTICATED_SRTP "
                      "UNENCRYPTED_SRTP FEC_KEY=inline:QUJD|2^20|1:4 ",
                      SdpAttribute::CRYPTO,
                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^48 UNENCRYPTED_SRTP "
                      "UNAUTHENTICATED_SRTP\r\n"},
        AttributeCase{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA BOGUS=1",
                      SdpAttribute::STRING_VALUE, nullptr},
        // RFC 4572 section 5.
        AttributeCase{
            "fingerprint:SHA-1 4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB",
            SdpAttribute::FINGERPRINT,
            "a=fingerprint:sha-1 "
            "4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB\r\n"},
        AttributeCase{"fingerprint:sha-512 AB:CD", SdpAttribute::FINGERPRINT, nullptr},
        AttributeCase{"fingerprint:sha-256 ab:cd", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"fingerprint:sha-3 AB:CD", -1, nullptr},
        AttributeCase{"fingerprint:md5 AB:CD", -1, nullptr},
        AttributeCase{"fingerprint:MD2 AB:CD", -1, nullptr}));

// Checks the stored profile directly, because printed text hides some of it: a window hint that is
// ignored or an FEC_ORDER that is overridden leaves no trace there.
TEST(SdpAttributeMatch, CryptoValues) {
    SdpScanner scanner(
        "a=crypto:4294967295 AES_256_CM_HMAC_SHA1_32 inline:AAAA|2^20|7:4 KDR=12 WSH=64 "
        "UNENCRYPTED_SRTP;UNAUTHENTICATED_SRTP FEC_ORDER=SRTP_FEC FEC_ORDER=FEC_SRTP\r\n");
    std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
    ASSERT_NE(a, nullptr);
    // Guards the static_cast below, which does no check at run time. A plain name/value attribute
    // cast to SdpCryptoAttribute would be undefined behaviour.
    ASSERT_EQ(a->GetType(), SdpAttribute::CRYPTO);
    const SRTPProfile& p = static_cast<const SdpCryptoAttribute&>(*a).GetProfile();
    // This is 2^32 - 1, the largest tag accepted; the table shows 4294967296 being dropped. The u
    // suffix keeps the comparison unsigned.
    EXPECT_EQ(p.tag, 4294967295u);
    EXPECT_EQ(p.suite, "AES_256_CM_HMAC_SHA1_32");
    ASSERT_NE(p.key, nullptr);
    EXPECT_EQ(p.key->getKeyInBase64(), "AAAA");
    // The exponent is stored, not the packet count: "2^20" gives 20. The table accepts exponents
    // 31 and 64 and drops 0 and 65.
    EXPECT_EQ(p.lifetime, 20);
    // The identifier and its length stay together as the text that was read, and are not split
    // into two numbers.
    EXPECT_EQ(p.mki, "7:4");
    EXPECT_EQ(p.keyDerivationRate, 12);
    // 64 is the lowest hint that is kept.
    EXPECT_EQ(p.windowSizeHint, 64);
    EXPECT_TRUE(p.unencryptedSRTP);
    EXPECT_TRUE(p.unauthenticatedSRTP);
    // The line names UNENCRYPTED_SRTP, which differs from this flag's keyword by one letter, so
    // the two must not be confused.
    EXPECT_FALSE(p.unencryptedSRTCP);
    // The last FEC_ORDER counts.
    EXPECT_FALSE(p.fecOrderSRTP_FEC);
}

// Covers the other way to get a crypto attribute: from a filled profile instead of from text.
TEST(SdpAttributeMatch, CryptoFromProfileSharesTheKey) {
    SRTPProfile profile;
    profile.tag = 1;
    profile.suite = "AES_CM_128_HMAC_SHA1_80";
    profile.key = std::make_shared<SRTPKey>(kKey);
    const SdpCryptoAttribute crypto(profile);
    // Compares the shared pointers, not the key text. A copied key with equal text would fail
    // here.
    EXPECT_EQ(crypto.GetProfile().key, profile.key);
    // The profile's lifetime was never set, so the default supplies the "|2^48".
    EXPECT_EQ(Printed(crypto),
              std::string("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey + "|2^48\r\n");
    // A lifetime of 0 leaves the whole "|2^" part out. A new attribute is built from the changed
    // profile for this.
    profile.lifetime = 0;
    EXPECT_EQ(Printed(SdpCryptoAttribute(profile)),
              std::string("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:") + kKey + "\r\n");
}

// Three lines are read in the order they stand in the text, and the casts depend on that order.
// Attributes built directly follow, with values that the matcher would not deliver.
TEST(SdpAttributeMatch, FingerprintAndRoles) {
    SdpScanner scanner(std::string("a=fingerprint:SHA-256 ") + kSha256 +
                       "\r\na=setup:passive\r\na=rtcp:5000 IN IP6 ::1\r\n");
    std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
    ASSERT_NE(a, nullptr);
    const auto& fp = static_cast<const SdpFingerprint&>(*a);
    // The name is written "SHA-256" in the input, so it is recognised in upper case, while
    // printing gives it in lower case.
    EXPECT_EQ(fp.GetHashFunction(), zor::encryption::HASH_FUNC_SHA256);
    EXPECT_EQ(fp.GetFingerprint(), kSha256);
    EXPECT_EQ(Printed(fp), std::string("a=fingerprint:sha-256 ") + kSha256 + "\r\n");
    // Destroys the fingerprint attribute, so fp dangles from here on and must not be used again.
    a.reset(SdpAttribute::Match(scanner));
    EXPECT_EQ(static_cast<const SdpSetup&>(*a).GetRole(), SdpSetup::PASSIVE);
    a.reset(SdpAttribute::Match(scanner));
    const auto& rtcp = static_cast<const SdpRtcpPort&>(*a);
    EXPECT_EQ(rtcp.GetPort(), 5000);
    // The address ::1 must be kept as IPv6, matching the "IP6" in the line.
    EXPECT_TRUE(rtcp.GetAddress().is_v6());

    // MD5 is refused when read, as the table shows, but an attribute built with it still prints.
    EXPECT_EQ(Printed(SdpFingerprint(zor::encryption::HASH_FUNC_MD5, "AB")),
              "a=fingerprint:md5 AB\r\n");
    // No name is printed for the value 9, yet the rest of the line is, so the space after the
    // colon remains.
    EXPECT_EQ(Printed(SdpFingerprint(static_cast<zor::encryption::HashFuncTag>(9), "AB")),
              "a=fingerprint: AB\r\n");
    // Unlike the fingerprint, a role or connection value without a name suppresses the whole line.
    EXPECT_EQ(Printed(SdpSetup(4)), "");
    EXPECT_EQ(Printed(SdpConnection(2)), "");
    // Read from text, this same line becomes a PROPERTY; the class of its own is used here to
    // build one.
    EXPECT_EQ(Printed(SdpRtcpRSize()), "a=rtcp-rsize\r\n");
}

// Walks past a refused line, an accepted one and a media line, to show which of them end a run of
// matches.
TEST(SdpAttributeMatch, StopsAtTheFirstLineThatIsNoAttribute) {
    SdpScanner scanner("a=rtcp:0\r\na=rtcp:1\r\nm=audio 9 RTP/AVP 0\r\na=sendrecv\r\n");
    // The dropped line is skipped; the next is matched.
    std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Printed(*a), "a=rtcp:1\r\n");
    // Null here means that the next line is no attribute, not that the input is used up.
    EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
    // Taking the media line moves the scanner on, after which Match works again and finds
    // "a=sendrecv".
    EXPECT_TRUE(scanner.MatchLine('m'));
    EXPECT_NE(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
    // Now null does mean the end of the input. A caller cannot tell the two cases apart by the
    // result and has to look at the scanner.
    EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(scanner)), nullptr);
    // Only dropped lines up to the end: nothing.
    SdpScanner dropped("a=rtcp:0\r\na=fingerprint:md5 AB\r\n");
    EXPECT_EQ(std::unique_ptr<SdpAttribute>(SdpAttribute::Match(dropped)), nullptr);
}

}  // namespace
