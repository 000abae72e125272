/*
 * Checks the STUN codec in its RFC 5389, legacy ICE and MS-TURN variants, against the RFC 5769
 * sample messages and against short byte strings written as hex. Tests fill a STUN_Message with
 * setters and compare what compose writes, or feed bytes to parse and inspect the decoded fields,
 * the returned code and, for a faulty request, the error answer that the message has turned into.
 * The order of calls matters: fingerprintRequired is set before parse, authenticate runs after
 * parse, and a key must be in place before compose. The two trace tests attach an appender to a
 * named log category and undo that at their end.
 */
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/fwt/stun/STUN_MessageInspector.h"

#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/net/inet_address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zor::fwt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using zor::net::inet_address;

// Turns hex text into bytes by pairing digits. Any other character is skipped, even between the
// two digits of a byte, so the spaces in the vectors are only for reading: "0020 0008" gives 00 20
// 00 08. An odd last digit is dropped without an error, so a typing slip shows up as a missing
// byte.
Bytes Hex(const char* text) {
    Bytes out;
    int high = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            // The first digit of a pair is the high half: '2' then '1' gives 2 << 4 | 1 = 0x21.
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// Reads a big-endian 16-bit field. The checked at() throws when the field lies past the end, so a
// message that came out too short fails the test instead of reading stray memory.
std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

inet_address Addr(const char* text) {
    return inet_address::from_string(text);
}

// A whole 16-byte id as it stands at offset 4 of the header: the RFC 5389 cookie 2112A442 first,
// then twelve counting bytes. Tests that compare exact wire bytes or logged ids pass it in,
// because a message built without an id gets a random one.
const std::uint8_t kTid[16] = {0x21, 0x12, 0xA4, 0x42, 0x00, 0x01, 0x02, 0x03,
                               0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};

// Shorthand for tests that don't look at the consumed count. Many callers pass a temporary buffer,
// which is gone when the statement ends. Since attr.data1 points into the parsed bytes, a test
// that reads it must keep its own buffer, as RoundTrip does.
STUN_ErrorCode Parse(STUN_Message& m, const Bytes& b, STUN_Compatibility c = STUN_COMPAT_RFC5389) {
    unsigned consumed = 0;
    return m.parse(b.data(), b.size(), consumed, c);
}

// --- RFC 5769 ---

const char* const kSampleRequest =
    "000100582112a442b7e7a701bc34d686fa87dfae"
    "80220010 5354554e 20746573 7420636c 69656e74"
    "00240004 6e0001ff"
    "80290008 932ff9b1 51263b36"
    "00060009 6576746a 3a683676 59202020"
    "00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249 c1b571a2"
    "80280004 e57a3bcf";
// The header length 003c is 60: SOFTWARE 16, XOR-MAPPED-ADDRESS 12, MESSAGE-INTEGRITY 24 and
// FINGERPRINT 8. SOFTWARE has length 000b, so its twelfth byte, 20, is padding and not part of the
// text.
const char* const kIpv4Response =
    "0101003c2112a442b7e7a701bc34d686fa87dfae"
    "8022000b 74657374 20766563 746f7220"
    "00200008 0001a147 e112a643"
    "00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7"
    "80280004 c07d4c96";
// An IPv6 address is XORed with the cookie and then with the rest of the transaction id: 20010db8
// ^ 2112a442 = 0113a9fa, and 12345678 ^ b7e7a701 = a5d3f179. Changing the id of this vector would
// therefore change the decoded address too.
const char* const kIpv6Response =
    "010100482112a442b7e7a701bc34d686fa87dfae"
    "8022000b 74657374 20766563 746f7220"
    "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9"
    "00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41"
    "80280004 c8fb0b4c";
// This one ends with MESSAGE-INTEGRITY and has no FINGERPRINT, so it must be parsed without
// requiring one. Its padding is zeros: the user name has length 0012, 18 bytes, followed by 0000.
const char* const kLongTermRequest =
    "000100602112a44278ad3433c6ad72c029da412e"
    "00060012 e3839ee3 8388e383 aae38383 e382afe3 82b90000"
    "0015001c 662f2f34 39396b39 35346436 4f4c3334 6f4c3946 53547679 36347341"
    "0014000b 6578616d 706c652e 6f726700"
    "00080014 f6702465 6dd64a3e 02b8e071 2e85c9a2 8ca89666";
// Short-term credentials use the password itself as the integrity key, with no digest step.
const char* const kShortTermPassword = "VOgYmcXo6WrTqBz/QlBxDz";
// The UTF-8 bytes of the user name in the long-term request, 18 in number as its length field
// says. Written as escapes, they don't depend on the encoding of the source file.
const char* const kKatakanaUser =
    "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9";

// One sample message with what parsing it must yield. The empty strings are compared as they are
// for software and userName, so they also check that an absent attribute leaves its field empty.
struct Rfc5769Case {
    const char* name;
    const char* hex;
    STUN_MsgClass msgClass;
    // Used twice: as the requirement handed to the parser and as the expected presence of the
    // attribute.
    bool fingerprint;
    const char* software;  // "" when none
    const char* userName;  // "" when none
    const char* mapped;    // XOR-MAPPED-ADDRESS, "" when none
    // Chooses the key: the digest of user, realm and password when true, the plain password when
    // false.
    bool longTerm;
};

class Rfc5769 : public ::testing::TestWithParam<Rfc5769Case> {};

TEST_P(Rfc5769, ParsesAuthenticatesAndIgnoresPadding) {
    const Rfc5769Case& c = GetParam();
    const Bytes wire = Hex(c.hex);
    STUN_Message m;
    m.fingerprintRequired = c.fingerprint;
    unsigned consumed = 0;
    ASSERT_EQ(m.parse(wire.data(), wire.size(), consumed, STUN_COMPAT_RFC5389), STUN_ERR_SUCCESS);
    EXPECT_EQ(consumed, wire.size());
    EXPECT_EQ(m.method, STUN_METHOD_BINDING);
    EXPECT_EQ(m.msgClass, c.msgClass);
    EXPECT_EQ(m.has(STUN_ATTR_FINGERPRINT), c.fingerprint);
    // The vectors pad with spaces: the values end before the padding.
    EXPECT_EQ(m.attr.software, c.software);
    EXPECT_EQ(m.attr.userName, c.userName);
    if (*c.mapped != '\0') {
        EXPECT_EQ(m.attr.xorMappedAddress, Addr(c.mapped));
    }
    const std::string key = c.longTerm
                                ? STUN_Message::keyDigest(kKatakanaUser, "example.org", "TheMatrIX")
                                : std::string(kShortTermPassword);
    // Starts as a variant that is not the expected answer, so the check below passes only if
    // authenticate really wrote its result.
    STUN_Compatibility detected = STUN_COMPAT_MS_TURN;
    EXPECT_TRUE(m.authenticate(key, detected));
    EXPECT_EQ(detected, STUN_COMPAT_RFC5389);
    // The same message with another key must fail, which shows that authenticate does compare the
    // digest.
    EXPECT_FALSE(m.authenticate(key + "x"));

    // Any changed bit before the FINGERPRINT fails it; without one, the
    // integrity check fails instead.
    Bytes damaged = wire;
    // Offset 24 is the 20-byte header plus the 4-byte attribute header. The type and length stay
    // intact, so the attribute list is still well formed and only a checksum can notice the
    // change.
    damaged[24] ^= 0x01;  // in the first attribute's value
    STUN_Message again;
    const STUN_ErrorCode code = Parse(again, damaged);
    if (c.fingerprint) {
        EXPECT_EQ(code, STUN_ERR_FINGERPRINT);
    } else {
        // Parsing doesn't check the integrity, as it has no key. A damaged message without
        // FINGERPRINT therefore parses, and only authenticate rejects it.
        ASSERT_EQ(code, STUN_ERR_SUCCESS);
        EXPECT_FALSE(again.authenticate(key));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Rfc5769,
    ::testing::Values(Rfc5769Case{"ShortTermRequest", kSampleRequest, STUN_REQUEST, true,
                                  "STUN test client", "evtj:h6vY", "", false},
                      Rfc5769Case{"Ipv4Response", kIpv4Response, STUN_SUCCESS_RESPONSE, true,
                                  "test vector", "", "192.0.2.1:32853", false},
                      Rfc5769Case{"Ipv6Response", kIpv6Response, STUN_SUCCESS_RESPONSE, true,
                                  "test vector", "", "[2001:db8:1234:5678:11:2233:4455:6677]:32853",
                                  false},
                      Rfc5769Case{"LongTermRequest", kLongTermRequest, STUN_REQUEST, false, "",
                                  kKatakanaUser, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sample carries ICE-CONTROLLED (8029), whose eight bytes land in iceTieBreaker. The id is
// printed as all 16 bytes, cookie included, in upper-case hex.
TEST(Rfc5769Request, CarriesTheIceAttributes) {
    STUN_Message m;
    ASSERT_EQ(Parse(m, Hex(kSampleRequest)), STUN_ERR_SUCCESS);
    EXPECT_EQ(m.attr.icePriority, 0x6e0001ffu);
    EXPECT_TRUE(m.has(STUN_ATTR_ICE_CONTROLLED));
    EXPECT_EQ(m.attr.iceTieBreaker, 0x932ff9b151263b36ull);
    EXPECT_EQ(m.tid_as_hex_string(), "2112A442B7E7A701BC34D686FA87DFAE");
}

// The realm is 11 bytes on the wire with one zero of padding, which must not appear in the string.
// Its 28-byte nonce needs no padding.
TEST(Rfc5769LongTerm, CarriesRealmAndNonce) {
    STUN_Message m;
    ASSERT_EQ(Parse(m, Hex(kLongTermRequest)), STUN_ERR_SUCCESS);
    EXPECT_EQ(m.attr.realm, "example.org");
    EXPECT_EQ(m.attr.nonce, "f//499k954d6OL34oL9FSTvy64sA");
    EXPECT_EQ(STUN_Message::keyDigest(kKatakanaUser, "\"example.org\"", "'TheMatrIX'"),
              STUN_Message::keyDigest(kKatakanaUser, "example.org", "TheMatrIX"))
        << "quotes are removed before hashing";
}

// The IPv4 response's content composed by the codec (in its own attribute
// order) authenticates with the same password and parses back.
TEST(Rfc5769Compose, ComposesTheIpv4ResponseContent) {
    // The id is taken from the vector at offset 4. The bytes can't be compared as a whole: the
    // codec writes XOR-MAPPED-ADDRESS before SOFTWARE, while the vector has them the other way
    // round, so the integrity value and the fingerprint differ. What stays equal is the size, 80
    // bytes.
    const Bytes vector = Hex(kIpv4Response);
    STUN_Message m(STUN_METHOD_BINDING, STUN_SUCCESS_RESPONSE, STUN_COMPAT_RFC5389,
                   vector.data() + 4);
    m.software("test vector");
    m.xorMappedAddress(Addr("192.0.2.1:32853"));
    // Here the key is only handed over, and mark only notes that FINGERPRINT is wanted. Both
    // values are computed by compose, since they depend on the finished bytes before them.
    m.messageIntegrity(kShortTermPassword);
    m.mark(STUN_ATTR_FINGERPRINT);
    const Bytes wire = m.compose();
    EXPECT_EQ(wire.size(), vector.size());
    EXPECT_EQ(Bytes(wire.begin() + 20, wire.begin() + 32), Hex("00200008 0001a147 e112a643"));
    STUN_Message p;
    p.fingerprintRequired = true;
    ASSERT_EQ(Parse(p, wire), STUN_ERR_SUCCESS);
    EXPECT_TRUE(p.authenticate(kShortTermPassword));
    EXPECT_EQ(p.attr.software, "test vector");
}

// --- sizes and padding ---

struct SizeCase {
    const char* name;
    STUN_Compatibility compatibility;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*build)(STUN_Message&);
    std::size_t size;
};

// The attributes of a typical ICE connectivity check. Under RFC 5389 they add up to 80 bytes:
// header 20, USERNAME 4 + 3 padded to 8, PRIORITY 8, tie-breaker 12, MESSAGE-INTEGRITY 24,
// FINGERPRINT 8.
void IceCheck(STUN_Message& m) {
    m.userName("abc");
    m.icePriority(1);
    m.iceControlling(2);
    m.messageIntegrity("pw");
    m.mark(STUN_ATTR_FINGERPRINT);
}

class Sizes : public ::testing::TestWithParam<SizeCase> {};

// Callers size their buffer with size(), so it must agree with compose to the byte in each
// variant. The header's length field leaves out the 20 header bytes: an IceCheck of 80 bytes
// carries 60.
TEST_P(Sizes, ComposeWritesExactlySize) {
    const SizeCase& c = GetParam();
    STUN_Message m(STUN_METHOD_BINDING, STUN_REQUEST, c.compatibility, kTid);
    c.build(m);
    EXPECT_EQ(m.size(), c.size);
    // Eight spare bytes hold a marker value. compose is told only of m.size(), so a marker that
    // changed would show a write beyond the announced capacity.
    Bytes buffer(m.size() + 8, 0xEE);
    EXPECT_EQ(m.compose(buffer.data(), m.size()), c.size);
    EXPECT_EQ(Get16(buffer, 2), c.size - 20);
    EXPECT_EQ(buffer[c.size], 0xEE) << "nothing past the end";
    EXPECT_EQ(m.compose(buffer.data(), c.size - 1), 0u) << "a short buffer is refused";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Sizes,
    ::testing::Values(SizeCase{"EmptyRequest", STUN_COMPAT_RFC5389, [](STUN_Message&) {}, 20},
                      SizeCase{"EmptyMsTurn", STUN_COMPAT_MS_TURN, [](STUN_Message&) {}, 28},
                      SizeCase{"IceCheck", STUN_COMPAT_RFC5389, IceCheck, 80},
                      SizeCase{"MsTurnSha256", STUN_COMPAT_MS_TURN,
                               [](STUN_Message& m) {
                                   // The sum is 107: header 20, the MAGIC-COOKIE attribute that
                                   // MS-TURN puts first 8, USERNAME 4 + 3 without padding,
                                   // PRIORITY 8, tie-breaker 12, version 8, FINGERPRINT 8 and
                                   // MESSAGE-INTEGRITY 36. The version set after IceCheck
                                   // lengthens the integrity value from 20 to 32 bytes, so the
                                   // order of these setters doesn't matter.
                                   IceCheck(m);
                                   m.msVersion(MS_ICE2_SHA256);
                               },
                               107},
                      SizeCase{"Ipv6Peers", STUN_COMPAT_RFC5389,
                               [](STUN_Message& m) {
                                   // peerAddress appends, so two calls give two attributes. The
                                   // IPv6 one takes 4 + 20 = 24 bytes, the IPv4 one 4 + 8 = 12.
                                   m.peerAddress(Addr("[2001:db8::1]:5000"));
                                   m.peerAddress(Addr("192.0.2.1:1"));
                               },
                               20 + 24 + 12},
                      SizeCase{"ErrorAndUnknown", STUN_COMPAT_RFC5389,
                               [](STUN_Message& m) {
                                   m.error(STUN_ERR_STALE_NONCE);  // "Stale Nonce": 11 bytes
                                   // A field written directly doesn't set its presence bit, so
                                   // mark has to follow or the attribute would not be composed.
                                   // Three 2-byte types need 4 + 6 = 10 bytes, padded to 12.
                                   // ERROR-CODE needs 4 + 4 + 11 = 19, padded to 20; the MS-TURN
                                   // row below keeps the 19.
                                   m.attr.unknownAttributes = {0x31, 0x32, 0x33};
                                   m.mark(STUN_ATTR_UNKNOWN_ATTRIBUTES);
                               },
                               20 + 20 + 12},
                      SizeCase{"ErrorMsTurn", STUN_COMPAT_MS_TURN,
                               [](STUN_Message& m) { m.error(STUN_ERR_STALE_NONCE); }, 28 + 19},
                      SizeCase{"DataPadded", STUN_COMPAT_RFC5389,
                               [](STUN_Message& m) {
                                   // Static, because compose runs after this builder has returned
                                   // and the bytes must still exist then. The value is passed in
                                   // two pieces, 3 + 2 bytes, which become a single DATA attribute
                                   // of 4 + 5 bytes, padded to 12.
                                   static const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
                                   m.data(bytes, 3, bytes + 3, 2);
                               },
                               20 + 12},
                      SizeCase{"Fixed", STUN_COMPAT_RFC5389,
                               [](STUN_Message& m) {
                                   // The expected sum lists the attributes in the order of these
                                   // calls. The two marked flags are bare 4-byte headers without a
                                   // value; the reservation token is 4 + 8 bytes.
                                   m.channelNumber(0x4000);
                                   m.lifetime(600);
                                   m.evenPort(true);
                                   m.reqTransport(17);
                                   m.mark(STUN_ATTR_DONT_FRAGMENT);
                                   m.mark(STUN_ATTR_USE_CANDIDATE);
                                   m.attr.reservationToken = 7;
                                   m.mark(STUN_ATTR_RESERVATION_TOKEN);
                                   // A null connection id is accepted and doesn't shorten the
                                   // attribute: it still takes 4 + 20 + 4 = 28 bytes.
                                   m.msSequenceNumber(nullptr, 3);
                                   m.msBWMReservationAmount({1, 2, 3, 4});
                                   m.setBWMReservationIdentifier(kTid);
                                   m.mark(STUN_ATTR_MS_LCL_SITE_ADDRESS_RESP);
                               },
                               20 + 8 + 8 + 8 + 8 + 4 + 4 + 12 + 28 + 20 + 20 + 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StunEncoding, XorMappedAddressWithTheRfcCookie) {
    STUN_Message m(STUN_METHOD_BINDING, STUN_SUCCESS_RESPONSE, STUN_COMPAT_RFC5389, kTid);
    m.xorMappedAddress(Addr("192.0.2.1:32853"));
    const Bytes wire = m.compose();
    EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), Hex("0020 0008 0001A147 E112A643"));
}

// Pins the checksum for a known message. The header length is already 8 here, so the FINGERPRINT
// attribute counts itself in the length that its own checksum covers.
TEST(StunEncoding, FingerprintOnlyBindingRequest) {
    STUN_Message m(STUN_METHOD_BINDING, STUN_REQUEST, STUN_COMPAT_RFC5389, kTid);
    m.mark(STUN_ATTR_FINGERPRINT);
    const Bytes wire = m.compose();
    EXPECT_EQ(wire, Hex("0001 0008 2112A442 00010203 04050607 08090A0B 8028 0004 5B0FF6FC"));
}

struct UserNameCase {
    STUN_Compatibility compatibility;
    const char* afterHeader;  // the USERNAME attribute and what follows it
};

class UserNamePadding : public ::testing::TestWithParam<UserNameCase> {};

// The 5-byte name "abcde" tells the variants apart. RFC 5389 writes length 5 and three zeros;
// legacy ICE writes length 8, counting the zeros; MS-TURN writes length 5 and no padding. PRIORITY
// behind it shows that the parser finds the next attribute in each layout, and the name must come
// back without the zeros legacy ICE counts.
TEST_P(UserNamePadding, EncodesAndParsesBack) {
    const UserNameCase& c = GetParam();
    STUN_Message m(STUN_METHOD_BINDING, STUN_REQUEST, c.compatibility, kTid);
    m.userName("abcde");
    m.icePriority(9);
    const Bytes wire = m.compose();
    // In MS-TURN the 8-byte MAGIC-COOKIE attribute stands between the header and the first
    // attribute that was set.
    const std::size_t start = c.compatibility == STUN_COMPAT_MS_TURN ? 28 : 20;
    EXPECT_EQ(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(start), wire.end()),
              Hex(c.afterHeader));
    STUN_Message parsed;
    ASSERT_EQ(Parse(parsed, wire, c.compatibility), STUN_ERR_SUCCESS);
    EXPECT_EQ(parsed.attr.userName, "abcde");
    EXPECT_EQ(parsed.attr.icePriority, 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, UserNamePadding,
    ::testing::Values(
        UserNameCase{STUN_COMPAT_RFC5389, "0006 0005 6162636465 000000 0024 0004 00000009"},
        UserNameCase{STUN_COMPAT_LEGACY_ICE, "0006 0008 6162636465 000000 0024 0004 00000009"},
        UserNameCase{STUN_COMPAT_MS_TURN, "0006 0005 6162636465 0024 0004 00000009"}));

// Legacy integrity covers the prefix padded with zeros to a multiple of 64.
class LegacyIntegrity : public ::testing::TestWithParam<std::size_t> {};

// The parameter is the number of bytes before MESSAGE-INTEGRITY. 44 needs filling up, and 64 is
// the border case that must not get another block. The expected digest is computed here
// independently of compose.
TEST_P(LegacyIntegrity, PadsThePrefixToSixtyFourBytes) {
    const std::size_t prefix = GetParam();
    STUN_Message m(STUN_METHOD_BINDING, STUN_REQUEST, STUN_COMPAT_LEGACY_ICE, kTid);
    // Gives 20 characters for 44 and 40 for 64. Both are multiples of four, so the name itself
    // gets no padding and the prefix has exactly the wanted length.
    m.userName(std::string(prefix - 24, 'u'));  // header + 4-byte attribute header
    m.messageIntegrity("secret");
    const Bytes wire = m.compose();
    ASSERT_EQ(wire.size(), prefix + 24);
    Bytes covered(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(prefix));
    // Rounds up to a multiple of 64: (44 + 63) / 64 * 64 = 64, and (64 + 63) / 64 * 64 is 64 as
    // well. The header inside the prefix is the one sent, so its length field already counts the
    // integrity attribute.
    covered.resize((prefix + 63) / 64 * 64, 0);
    EXPECT_EQ(STUN_Message::calculateHMAC(20, "secret", covered),
              Bytes(wire.end() - 20, wire.end()));
    STUN_Message parsed;
    ASSERT_EQ(Parse(parsed, wire, STUN_COMPAT_LEGACY_ICE), STUN_ERR_SUCCESS);
    STUN_Compatibility detected = STUN_COMPAT_RFC5389;
    EXPECT_TRUE(parsed.authenticate("secret", detected));
    EXPECT_EQ(detected, STUN_COMPAT_LEGACY_ICE);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, LegacyIntegrity, ::testing::Values(44u, 64u));

// A message may arrive on a path set to legacy ICE although its sender used the RFC 5389 digest.
// The prefix here is 28 bytes, so the padded and the plain digest differ, and authenticate has to
// report which of them fits.
TEST(StunIntegrity, LegacyPeerWithRfc5389IntegrityIsAcceptedAsRfc5389) {
    STUN_Message m(STUN_METHOD_BINDING, STUN_REQUEST, STUN_COMPAT_RFC5389, kTid);
    m.userName("a:b");
    m.messageIntegrity("pw");
    m.mark(STUN_ATTR_FINGERPRINT);
    const Bytes wire = m.compose();
    STUN_Message parsed;
    ASSERT_EQ(Parse(parsed, wire, STUN_COMPAT_LEGACY_ICE), STUN_ERR_SUCCESS);
    STUN_Compatibility detected = STUN_COMPAT_LEGACY_ICE;
    EXPECT_TRUE(parsed.authenticate("pw", detected));
    EXPECT_EQ(detected, STUN_COMPAT_RFC5389);
    // With a wrong key, detected is still overwritten. Its value is therefore no sign of success;
    // only the return value is.
    detected = STUN_COMPAT_LEGACY_ICE;
    EXPECT_FALSE(parsed.authenticate("wrong", detected));
    EXPECT_EQ(detected, STUN_COMPAT_RFC5389);
}

// With this version the MS-TURN digest grows from 20 to 32 bytes. Key derivation, attribute
// length, header length and the parser all have to follow, and the test checks them one after
// another.
TEST(StunIntegrity, MsTurnVersionThreeUsesSha256) {
    STUN_Message m(STUN_METHOD_ALLOCATE, STUN_REQUEST, STUN_COMPAT_MS_TURN);
    m.msVersion(MS_ICE2_SHA256);
    m.userName("user");
    m.nonce("n0nce");
    m.realm("r");
    // The form with a nonce yields a 32-byte key that depends on the nonce, so a key must be
    // derived again when the nonce changes.
    const std::string key = STUN_Message::keyDigest("user", "r", "pass", "n0nce");
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(key, STUN_Message::keyDigest("user", "r", "pass", "other"));
    m.messageIntegrity(key);
    const Bytes wire = m.compose();
    ASSERT_EQ(wire.size(), m.size());
    // MESSAGE-INTEGRITY is the last attribute and takes 4 + 32 bytes: its type begins 36 bytes
    // before the end, its length field 34.
    EXPECT_EQ(Get16(wire, wire.size() - 34), 32u) << "MESSAGE-INTEGRITY length";
    EXPECT_EQ(Get16(wire, 2), wire.size() - 20) << "the header counts its 36 bytes";
    STUN_Message parsed;
    ASSERT_EQ(Parse(parsed, wire, STUN_COMPAT_MS_TURN), STUN_ERR_SUCCESS);
    EXPECT_EQ(parsed.receivedIntegrity.size(), 32u);
    STUN_Compatibility detected = STUN_COMPAT_RFC5389;
    EXPECT_TRUE(parsed.authenticate(key, detected));
    EXPECT_EQ(detected, STUN_COMPAT_MS_TURN);
}

// The attribute claims 16 bytes, fewer than either digest length (20 or 32). The parser keeps the
// value as it came, so it is authenticate that must refuse it rather than compare only the bytes
// that are there.
TEST(StunIntegrity, ShortIntegrityValueNeverAuthenticates) {
    Bytes wire = Hex("0001 0014 2112A442 00010203 04050607 08090A0B 0008 0010");
    wire.resize(wire.size() + 16, 0);
    STUN_Message m;
    ASSERT_EQ(Parse(m, wire), STUN_ERR_SUCCESS);
    EXPECT_EQ(m.receivedIntegrity, Bytes(16, 0));
    EXPECT_FALSE(m.authenticate(""));
}

// --- error answers ---

Bytes Request(const char* attributes, const char* type = "0001") {
    // Builds a message around attributes given as hex, with kTid as its id. The length field is
    // the byte count of that text and no padding is added, so a test writes the padding itself: a
    // 2-byte LIFETIME is "000D 0002 0000 0000". The type is hex as well, such as "0101" for a
    // Binding success response.
    Bytes body = Hex(attributes);
    Bytes wire = Hex(type);
    wire.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    wire.push_back(static_cast<std::uint8_t>(body.size()));
    wire.insert(wire.end(), kTid, kTid + 16);
    wire.insert(wire.end(), body.begin(), body.end());
    return wire;
}

// A parsed request that has a fault turns into its own error answer, ready for compose. Type
// 0x0031 is below 0x8000 and must be understood, which makes the code 420; 0x8031 is optional and
// is passed over. The bad LIFETIME alone would have given 400.
TEST(StunErrorAnswers, UnknownComprehensionRequiredAttributesGive420) {
    STUN_Message m;
    ASSERT_EQ(Parse(m, Request("0031 0000 0031 0000 8031 0000 000D 0002 0000 0000")),
              STUN_ERR_UNKNOWN_ATTRIBUTE)
        << "unknown attributes win over a bad LIFETIME";
    EXPECT_EQ(m.msgClass, STUN_ERROR_RESPONSE);
    EXPECT_EQ(m.method, STUN_METHOD_BINDING);
    EXPECT_EQ(m.attributeMask, STUN_Message::bit(STUN_ATTR_ERROR_CODE) |
                                   STUN_Message::bit(STUN_ATTR_UNKNOWN_ATTRIBUTES));
    // The list keeps a repeated type twice, in order of arrival, and leaves out the optional
    // 0x8031.
    EXPECT_EQ(m.attr.unknownAttributes, (std::vector<std::uint16_t>{0x31, 0x31}));
    // 0111 is the error response of Binding. The length 0x24 is 36: 28 bytes for ERROR-CODE and 8
    // for the list.
    const Bytes answer = m.compose();
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), Hex("0111 0024"));
    // ERROR-CODE 4 + 20 reason bytes, then the list: 4 bytes, no padding.
    EXPECT_EQ(Bytes(answer.end() - 8, answer.end()), Hex("000A 0004 0031 0031"));
    // 420 is stored as the hundreds digit and the remainder, 04 and 0x14 = 20. The length 0x18 is
    // 4 + 20 reason bytes.
    EXPECT_EQ(Bytes(answer.begin() + 20, answer.begin() + 28), Hex("0009 0018 0000 0414"));

    STUN_Message one;
    ASSERT_EQ(Parse(one, Request("0031 0000")), STUN_ERR_UNKNOWN_ATTRIBUTE);
    const Bytes padded = one.compose();
    // One type makes a 2-byte value: the length says 2 and two zeros fill it up to four.
    EXPECT_EQ(Bytes(padded.end() - 8, padded.end()), Hex("000A 0002 0031 0000"));
}

// The attributes of the request are dropped from the answer, so the mask holds ERROR-CODE alone,
// while method and transaction id stay so that the sender can match it. The reason text names the
// fault and survives the trip over the wire.
TEST(StunErrorAnswers, FaultyRequestBecomesItsBadRequestAnswer) {
    STUN_Message m;
    ASSERT_EQ(Parse(m, Request("000D 0002 0000 0000")), STUN_ERR_BAD_REQUEST);
    EXPECT_EQ(m.msgClass, STUN_ERROR_RESPONSE);
    EXPECT_EQ(m.attributeMask, STUN_Message::bit(STUN_ATTR_ERROR_CODE));
    EXPECT_EQ(m.attr.errorCode, STUN_ERR_BAD_REQUEST);
    EXPECT_EQ(m.attr.errorReason, "Bad Request: Bad length of LIFETIME value");
    const Bytes answer = m.compose();
    STUN_Message back;
    ASSERT_EQ(Parse(back, answer), STUN_ERR_SUCCESS);
    EXPECT_EQ(back.msgClass, STUN_ERROR_RESPONSE);
    EXPECT_EQ(back.attr.errorCode, STUN_ERR_BAD_REQUEST);
    EXPECT_EQ(back.attr.errorReason, "Bad Request: Bad length of LIFETIME value");
    EXPECT_EQ(std::memcmp(answer.data() + 4, kTid, 16), 0) << "the request's id";
}

// A response must not be answered, so it keeps its class and reports its fault only through the
// return code. The bad LIFETIME stands before PRIORITY, which shows that the parser goes on after
// a fault.
TEST(StunErrorAnswers, ResponseWithABadAttributeKeepsTheOthers) {
    STUN_Message m;
    EXPECT_EQ(Parse(m, Request("000D 0002 0000 0000 0024 0004 00000007", "0101")),
              STUN_ERR_MALFORMED_NON_REQUEST);
    EXPECT_EQ(m.msgClass, STUN_SUCCESS_RESPONSE);
    EXPECT_TRUE(m.has(STUN_ATTR_PRIORITY));
    EXPECT_EQ(m.attr.icePriority, 7u);
}

// --- malformed input ---

struct MalformedCase {
    const char* name;
    Bytes wire;
    STUN_Compatibility compatibility;
    bool fingerprintRequired;
    STUN_ErrorCode code;
    // Compared only when the code is 400, so it stays empty in rows with another code.
    const char* reason;  // of a 400
    // 0 when the bytes are not accepted as a complete STUN message. Otherwise 20 plus the length
    // field, even if the content is faulty, so that a stream reader can step over the message.
    unsigned consumed;
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsRejectedOrAnswered) {
    const MalformedCase& c = GetParam();
    STUN_Message m;
    m.fingerprintRequired = c.fingerprintRequired;
    // Starts at a value that no row expects, so a parse that forgot to set it on an early return
    // would fail the test.
    unsigned consumed = 99;
    EXPECT_EQ(m.parse(c.wire.data(), c.wire.size(), consumed, c.compatibility), c.code);
    EXPECT_EQ(consumed, c.consumed);
    if (c.code == STUN_ERR_BAD_REQUEST) {
        EXPECT_EQ(m.attr.errorReason, c.reason);
    }
}

// Cuts the bytes without touching the length field, so the header goes on promising what it did
// before.
Bytes Truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
// Adds bytes that the length field doesn't count, like the start of further data in the same
// buffer.
Bytes WithTail(Bytes b, std::size_t extra) {
    b.resize(b.size() + extra, 0xAB);
    return b;
}
// Overwrites only the length field, bytes 2 and 3, so a row can claim more or less than the buffer
// holds. The message must have at least these four bytes.
Bytes WithLength(Bytes b, std::uint16_t length) {
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length);
    return b;
}
// Appends a FINGERPRINT that matches the message. The length has to be corrected before the
// checksum is computed, because the header is part of what it covers. With 8 attribute bytes the
// message has 36 bytes, its length field says 16, and the checksum covers the first 28.
Bytes Fingerprinted(const char* attributes) {
    Bytes wire = Request(attributes);
    const Bytes fp = Hex("8028 0004 00000000");
    wire.insert(wire.end(), fp.begin(), fp.end());
    wire = WithLength(wire, static_cast<std::uint16_t>(wire.size() - 20));
    const std::uint32_t crc = STUN_Message::compute_crc32(wire.data(), wire.size() - 8);
    for (int i = 0; i < 4; ++i) {
        // Stores the checksum in network order: i = 0 takes the top byte with a shift of 24, i = 3
        // the lowest.
        wire[wire.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return wire;
}

const char* const kAddressLength = "Bad Request: Incorrect length of an address attribute";

// Some rows fix which rule wins. Empty20 passes without a fingerprint although one is required. A
// length of 6 is refused under RFC 5389 but fine in MS-TURN, which doesn't pad. Overrun holds an
// unknown attribute too, yet the broken list gives 400, not 420. CookieValueWinsLater has two
// faults and reports the later one. In AfterIntegrityIgnored neither the unknown type nor the bad
// LIFETIME counts, because they stand behind MESSAGE-INTEGRITY.
INSTANTIATE_TEST_SUITE_P(
    Table, Malformed,
    ::testing::Values(
        MalformedCase{"Empty20", Request(""), STUN_COMPAT_RFC5389, true, STUN_ERR_SUCCESS, "", 20},
        MalformedCase{"Bytes19", Truncated(Request(""), 19), STUN_COMPAT_RFC5389, false,
                      STUN_ERR_TOO_SHORT, "", 0},
        MalformedCase{"Rtp", Request("", "8060"), STUN_COMPAT_RFC5389, false, STUN_ERR_NOT_STUN, "",
                      0},
        MalformedCase{"LengthNotByFour", WithTail(WithLength(Request(""), 6), 6),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_NOT_STUN, "", 0},
        MalformedCase{"MsTurnLengthSix", WithLength(Request("8030 0002 0102 0000"), 6),
                      STUN_COMPAT_MS_TURN, false, STUN_ERR_SUCCESS, "", 26},
        MalformedCase{"WrongCookie", Hex("0001 0000 2112A443 00000000 00000000 00000000"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_NOT_STUN, "", 0},
        MalformedCase{"TenBytesMore", WithTail(Request("0024 0004 00000001"), 10),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_SUCCESS, "", 28},
        MalformedCase{"LengthBeyondData", WithLength(Request("0024 0004 00000001"), 12),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_TOO_SHORT, "", 0},
        MalformedCase{"FingerprintMissing", Request("0024 0004 00000001"), STUN_COMPAT_RFC5389,
                      true, STUN_ERR_FINGERPRINT, "", 28},
        MalformedCase{"FingerprintWrong",
                      [] {
                          Bytes b = Fingerprinted("0024 0004 00000001");
                          // Changes the lowest bit of the checksum itself, so the message stays
                          // well formed and only the comparison can fail.
                          b.back() ^= 1;
                          return b;
                      }(),
                      STUN_COMPAT_RFC5389, true, STUN_ERR_FINGERPRINT, "", 36},
        MalformedCase{"FingerprintRight", Fingerprinted("0024 0004 00000001"), STUN_COMPAT_RFC5389,
                      true, STUN_ERR_SUCCESS, "", 36},
        MalformedCase{"FingerprintNotLast", Request("8028 0004 00000000 0024 0004 00000001"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: FINGERPRINT attribute is not the last", 36},
        MalformedCase{"Overrun", Request("000D 0004 00000001 0031 0000 0006 0008 61626364"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: Malformed Attribute List", 40},
        MalformedCase{"TrailingBytes", WithLength(WithTail(Request("0025 0000"), 2), 6),
                      STUN_COMPAT_MS_TURN, false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: Malformed Attribute List", 26},
        MalformedCase{"AddressFamily", Request("0001 0008 0003 0001 01020304"), STUN_COMPAT_RFC5389,
                      false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: Invalid Address Family in an address attribute", 32},
        MalformedCase{"AddressLength", Request("0020 000C 0001 0001 01020304 05060708"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST, kAddressLength, 36},
        MalformedCase{"Ipv6Length", Request("0001 0008 0002 0001 01020304"), STUN_COMPAT_RFC5389,
                      false, STUN_ERR_BAD_REQUEST, kAddressLength, 32},
        MalformedCase{"ShortAddress", Request("0001 0002 0001 0000"), STUN_COMPAT_RFC5389, false,
                      STUN_ERR_BAD_REQUEST, kAddressLength, 28},
        MalformedCase{"StringTooLong",
                      [] {
                          // 0x02FD is 765 bytes, and with three of padding 768. The bytes are
                          // really there and the header length is corrected to 772, so the parser
                          // meets an overlong string and not a list that runs past its end.
                          Bytes b = Request("0006 02FD");
                          b.resize(b.size() + 768, 'x');
                          return WithLength(b, static_cast<std::uint16_t>(b.size() - 20));
                      }(),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: String value is too long", 20 + 4 + 768},
        MalformedCase{"ErrorCodeShort", Request("0009 0002 0000 0000"), STUN_COMPAT_RFC5389, false,
                      STUN_ERR_BAD_REQUEST,
                      "Bad Request: Missing error code in ERROR-CODE attribute", 28},
        MalformedCase{"OddUnknownList", Request("000A 0003 0001 0200"), STUN_COMPAT_RFC5389, false,
                      STUN_ERR_BAD_REQUEST, "Bad Request: Odd length of UNKNOWN-ATTRS value", 28},
        MalformedCase{"CookieValueWinsLater", Request("000D 0002 0000 0000 000F 0004 72C64BC7"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST,
                      "Bad Request: Wrong value of MAGIC-COOKIE attribute", 36},
        MalformedCase{"TieBreakerLength", Request("802A 0004 00000001"), STUN_COMPAT_RFC5389, false,
                      STUN_ERR_BAD_REQUEST,
                      "Bad Request: Bad length of ICE_CONTROLLED(ING) tie-breaker", 28},
        MalformedCase{"RsvpResponseLength", Request("805D 0008 00000001 00000002"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_BAD_REQUEST,
                      "Bad request: Incorrect length of an RSVP response", 32},
        MalformedCase{"AfterIntegrityIgnored",
                      Request("0008 0014 00000000 00000000 00000000 00000000 00000000 "
                              "0031 0000 000D 0002 0000 0000"),
                      STUN_COMPAT_RFC5389, false, STUN_ERR_SUCCESS, "", 20 + 24 + 4 + 8}),
    [](const auto& info) { return std::string(info.param.name); });

// --- variants round trip ---

class RoundTrip : public ::testing::TestWithParam<STUN_Compatibility> {};

// Sets nearly every attribute at once, composes, parses into a fresh message and compares field by
// field. An attribute that the composer and the parser treat differently shows up here in the
// variant concerned. A new attribute should get both a setter call and a check.
TEST_P(RoundTrip, EveryComposedAttributeParsesBack) {
    const STUN_Compatibility c = GetParam();
    static const std::uint8_t payload[7] = {1, 2, 3, 4, 5, 6, 7};
    static const std::uint8_t connection[20] = {9, 8, 7};
    STUN_Message m(STUN_METHOD_ALLOCATE, STUN_SUCCESS_RESPONSE, c);
    m.msVersion(MS_ICE2);
    m.mappedAddress(Addr("192.0.2.1:1000"));
    m.sourceAddress(Addr("[2001:db8::5]:1001"));
    m.changedAddress(Addr("192.0.2.3:1002"));
    m.userName("user:name");
    m.error(STUN_ERR_STALE_NONCE);
    m.channelNumber(0x4001);
    m.lifetime(600);
    m.bandwidth(256);
    m.msFrob(77);
    m.destAddress(Addr("192.0.2.4:1003"));
    m.alternateServerAddr(Addr("192.0.2.5:3478"));
    m.requestedAddressFamily(ADDRESS_FAMILY_IPV6);
    m.relayedAddress(Addr("[2001:db8::6]:50000"));
    m.msServiceQuality(MS_STREAM_VIDEO, STUN_Message::MS_QUALITY_RELIABLE);
    m.nonce("nonce-1");
    m.realm("realm.example");
    m.reqTransport(17);
    m.mark(STUN_ATTR_DONT_FRAGMENT);
    m.xorMappedAddress(Addr("203.0.113.9:40000"));
    m.icePriority(0x6e0001ff);
    m.mark(STUN_ATTR_USE_CANDIDATE);
    m.software("velmora");
    m.iceControlling(0x0102030405060708ull);
    m.msSequenceNumber(connection, 42);
    m.msCandidateId("cand");
    m.msBWMMessageType(MS_BWM_RESERVATION_COMMIT);
    m.setBWMReservationIdentifier(kTid);
    m.msBWMReservationAmount({100, 200, 300, 400});
    m.msRemoteSiteAddress(Addr("198.51.100.1:1"));
    m.msLocalRelaySiteAddress(Addr("[2001:db8::7]:2"));
    m.SipDialogId("dialog");
    m.SipCallId("call-id@host");
    m.msLocation(MS_LOCATION_INTERNET, MS_LOCATION_INTRANET, MS_FEDERATION_ENTERPRISE);
    m.msImplVersion(MS_ICE2_SHA256_IPv6);
    m.data(payload, 4, payload + 4, 3);
    m.msAltMappedAddress(Addr("[2001:db8::8]:3"));
    // Only the key is set here. The peers added below still parse back, although the parser
    // ignores what follows MESSAGE-INTEGRITY, so compose must place this attribute after them
    // whatever the order of the calls.
    m.messageIntegrity("key");
    // XORed in the IETF variants, plain as MS-TURN's REMOTE-ADDRESS.
    m.peerAddress(Addr("192.0.2.10:10"));
    m.peerAddress(Addr("[2001:db8::a]:11"));
    if (c != STUN_COMPAT_MS_TURN) {
        // EVEN-PORT's three trailing bytes only travel in the padded variants.
        m.evenPort(true);
        m.mark(STUN_ATTR_FINGERPRINT);
    }
    const Bytes wire = m.compose();
    ASSERT_EQ(wire.size(), m.size());

    STUN_Message p;
    // Also set for MS-TURN, where this test composes no FINGERPRINT: the requirement has no effect
    // in that variant.
    p.fingerprintRequired = true;
    unsigned consumed = 0;
    ASSERT_EQ(p.parse(wire.data(), wire.size(), consumed, c), STUN_ERR_SUCCESS);
    EXPECT_EQ(consumed, wire.size());
    // compose writes the MS-TURN cookie attribute without setting its bit in m, while the parser
    // does record it. The bit is taken out here and checked by itself on the next line.
    EXPECT_EQ(p.attributeMask & ~STUN_Message::bit(STUN_ATTR_MAGIC_COOKIE), m.attributeMask);
    EXPECT_EQ(p.has(STUN_ATTR_MAGIC_COOKIE), c == STUN_COMPAT_MS_TURN);
    EXPECT_EQ(p.method, STUN_METHOD_ALLOCATE);
    EXPECT_EQ(p.msgClass, STUN_SUCCESS_RESPONSE);
    EXPECT_EQ(p.tid, m.tid);
    EXPECT_TRUE(p.authenticate("key"));
    const auto& a = p.attr;
    EXPECT_EQ(a.msVersion, MS_ICE2);
    EXPECT_EQ(a.mappedAddress, m.attr.mappedAddress);
    EXPECT_EQ(a.sourceAddress, m.attr.sourceAddress);
    EXPECT_EQ(a.changedAddress, m.attr.changedAddress);
    EXPECT_EQ(a.userName, "user:name");
    EXPECT_EQ(a.errorCode, STUN_ERR_STALE_NONCE);
    EXPECT_EQ(a.errorReason, "Stale Nonce");
    EXPECT_EQ(a.channelNumber, 0x4001);
    EXPECT_EQ(a.lifetime, 600u);
    EXPECT_EQ(a.bandwidth, 256u);
    EXPECT_EQ(a.msFrob, 77u);
    EXPECT_EQ(a.destAddress, m.attr.destAddress);
    EXPECT_EQ(a.alternateServer, m.attr.alternateServer);
    EXPECT_EQ(a.requestedAddressFamily, ADDRESS_FAMILY_IPV6);
    EXPECT_EQ(a.relayedAddress, m.attr.relayedAddress);
    EXPECT_EQ(a.msStreamType, MS_STREAM_VIDEO);
    EXPECT_EQ(a.msServiceQuality, STUN_Message::MS_QUALITY_RELIABLE);
    EXPECT_EQ(a.nonce, "nonce-1");
    EXPECT_EQ(a.realm, "realm.example");
    EXPECT_EQ(a.reqTransport, 17);
    EXPECT_EQ(a.xorMappedAddress, m.attr.xorMappedAddress);
    EXPECT_EQ(a.icePriority, 0x6e0001ffu);
    EXPECT_EQ(a.software, "velmora");
    EXPECT_EQ(a.iceTieBreaker, 0x0102030405060708ull);
    EXPECT_EQ(a.msConnectionId, m.attr.msConnectionId);
    EXPECT_EQ(a.msSequenceNumber, 42u);
    EXPECT_EQ(a.msCandidateId, "cand");
    EXPECT_EQ(a.msBWMMessageType, MS_BWM_RESERVATION_COMMIT);
    EXPECT_EQ(a.msBWMReservationId, m.attr.msBWMReservationId);
    EXPECT_EQ(a.msBWMReservationAmount, (MsBWMReservationAmount{100, 200, 300, 400}));
    EXPECT_EQ(a.msRemoteSiteAddress, m.attr.msRemoteSiteAddress);
    EXPECT_EQ(a.msLocalRelaySiteAddress, m.attr.msLocalRelaySiteAddress);
    EXPECT_EQ(a.sipDialogId, "dialog");
    EXPECT_EQ(a.sipCallId, "call-id@host");
    EXPECT_EQ(a.msLocationPeer, MS_LOCATION_INTERNET);
    EXPECT_EQ(a.msLocationSelf, MS_LOCATION_INTRANET);
    EXPECT_EQ(a.msFederation, MS_FEDERATION_ENTERPRISE);
    EXPECT_EQ(a.msImplVersion, MS_ICE2_SHA256_IPv6);
    // Stops the test when the length is wrong, because the next lines read seven bytes through the
    // pointer. The two pieces of 4 and 3 bytes must come back as one value.
    ASSERT_EQ(a.data1.length, 7);
    EXPECT_EQ(Bytes(a.data1.data, a.data1.data + 7), Bytes(payload, payload + 7));
    // Refers into the parsed buffer, not a copy.
    EXPECT_GE(a.data1.data, wire.data() + 24);
    EXPECT_LE(a.data1.data + 7, wire.data() + wire.size());
    EXPECT_EQ(a.msAltMappedAddress, m.attr.msAltMappedAddress);
    EXPECT_EQ(a.peerAddresses, m.attr.peerAddresses);
    if (c != STUN_COMPAT_MS_TURN) {
        EXPECT_TRUE(a.evenPort);
    }

    // Composing the parsed message gives the same bytes.
    p.integrityKey = "key";
    EXPECT_EQ(p.compose(), wire);
}

INSTANTIATE_TEST_SUITE_P(Variants, RoundTrip,
                         ::testing::Values(STUN_COMPAT_RFC5389, STUN_COMPAT_LEGACY_ICE,
                                           STUN_COMPAT_MS_TURN));

// MS-TURN uses 0x0015 for the realm and 0x0014 for the nonce; in RFC 5389 it is the other way
// round. The presence bits follow the meaning and not the number, so other code can ask for
// STUN_ATTR_NONCE in any variant.
TEST(StunMsTurn, RealmAndNonceSwapTheirTypes) {
    STUN_Message m(STUN_METHOD_ALLOCATE, STUN_REQUEST, STUN_COMPAT_MS_TURN, kTid);
    m.realm("R");
    const Bytes wire = m.compose();
    // Offset 28 is the type field of the first attribute behind the 20-byte header and the 8-byte
    // cookie attribute.
    EXPECT_EQ(Get16(wire, 28), 0x0015);
    STUN_Message p;
    ASSERT_EQ(Parse(p, Request("0014 0001 41"), STUN_COMPAT_MS_TURN), STUN_ERR_SUCCESS);
    EXPECT_EQ(p.attr.nonce, "A");
    EXPECT_TRUE(p.has(STUN_ATTR_NONCE));
    EXPECT_FALSE(p.has(STUN_ATTR_REALM));
}

TEST(StunMsTurn, PeerAddressIsPlainWhenParsed) {
    STUN_Message p;
    ASSERT_EQ(Parse(p, Request("0012 0008 0001 1388 C0000201"), STUN_COMPAT_MS_TURN),
              STUN_ERR_SUCCESS);
    ASSERT_EQ(p.attr.peerAddresses.size(), 1u);
    EXPECT_EQ(p.attr.peerAddresses[0], Addr("192.0.2.1:5000"));
}

// 0x8023 is the RFC type and 0x000E the Microsoft one, and both fill the same field. The error
// value 00000300 reads as 3 * 100 + 0, and port 0x0D96 is 3478.
TEST(StunAlternateServer, RfcAlternateServerIsDecodedAndMsAlternateServerWins) {
    STUN_Message only;
    ASSERT_EQ(Parse(only, Request("0009 0004 00000300 8023 0008 0001 0D96 C0000202", "0113")),
              STUN_ERR_SUCCESS);
    EXPECT_TRUE(only.has(STUN_ATTR_ALTERNATE_SERVER));
    EXPECT_EQ(only.attr.alternateServer, Addr("192.0.2.2:3478"));
    EXPECT_EQ(only.attr.errorCode, STUN_ERR_TRY_ALTERNATE);

    // Both orders are tried, since code that simply let the last attribute win would pass one of
    // them. The port, 3479 against 3478, shows which address was kept.
    for (const char* attributes : {"8023 0008 0001 0D96 C0000202 000E 0008 0001 0D97 C0000203",
                                   "000E 0008 0001 0D97 C0000203 8023 0008 0001 0D96 C0000202"}) {
        STUN_Message both;
        ASSERT_EQ(Parse(both, Request(attributes, "0113")), STUN_ERR_SUCCESS);
        EXPECT_EQ(both.attr.alternateServer, Addr("192.0.2.3:3479")) << attributes;
    }
}

// --- names and helpers ---

TEST(StunTexts, NamesOfTheTables) {
    EXPECT_STREQ(stun_method2str(STUN_METHOD_BINDING, STUN_COMPAT_RFC5389), "BINDGING");
    EXPECT_STREQ(stun_method2str(STUN_METHOD_BINDING, STUN_COMPAT_LEGACY_ICE), "BINDING");
    EXPECT_STREQ(stun_method2str(static_cast<STUN_MsgMethod>(4), STUN_COMPAT_MS_TURN), "MS-SEND");
    // An unassigned number inside the method table has a name with its number, and one beyond the
    // table, such as 10, gets a fixed text. The lookup must check its range before it indexes.
    EXPECT_STREQ(stun_method2str(static_cast<STUN_MsgMethod>(5), STUN_COMPAT_RFC5389),
                 "BAD-METHOD-5");
    EXPECT_STREQ(stun_method2str(static_cast<STUN_MsgMethod>(10), STUN_COMPAT_RFC5389),
                 "BAD-METHOD");
    EXPECT_STREQ(stun_class2str(STUN_ERROR_RESPONSE), "ERROR");
    EXPECT_STREQ(stun_class2str(static_cast<STUN_MsgClass>(4)), "BAD_CLASS");
    EXPECT_STREQ(stun_errcode2str(static_cast<STUN_ErrorCode>(440)), "Unknown Error Code");
    EXPECT_STREQ(stun_errcode2str(STUN_ERR_FINGERPRINT), "STUN fingerprint check failed");
    EXPECT_STREQ(to_string(static_cast<MSVersion>(0)), "UNKNOWN MS ICE VERSION");
    EXPECT_STREQ(to_string(MS_ICE2_SHA256_IPv6), "MS_ICE2_SHA256_IPv6");
    // Unknown types are split at 0x8000: from there on they are optional extensions, below it they
    // make a request fail.
    EXPECT_STREQ(stun_attr2str(static_cast<STUN_MsgAttrType>(0x8001)), "UNKNOWN-EXT-ATTR");
    EXPECT_STREQ(stun_attr2str(static_cast<STUN_MsgAttrType>(0x0031)), "BAD-ATTRIBUTE");
    EXPECT_STREQ(stun_attr2str(STUN_ATTR_MS_IMPL_VERSION), "MS-IMPL_VERSION");
}

// The list must be in ascending order. The presence bit of a type is its place in it, counted from
// 1, and 0 means unknown: 0x0001 has bit 1 and 0x0020, behind 26 smaller types, has bit 27.
// Inserting a type moves the bits of all types after it, so a mask must not be kept as a plain
// number.
TEST(StunTexts, PresenceBitsAreTheRanksOfTheKnownTypes) {
    const std::uint16_t known[] = {
        0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A,
        0x000B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014,
        0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A, 0x0020, 0x0021, 0x0022, 0x0023,
        0x0024, 0x0025, 0x0030, 0x8006, 0x8008, 0x8020, 0x8022, 0x8023, 0x8028, 0x8029,
        0x802A, 0x8050, 0x8054, 0x8055, 0x8056, 0x8057, 0x8058, 0x8059, 0x805A, 0x805B,
        0x805C, 0x805D, 0x805E, 0x805F, 0x8060, 0x8061, 0x8062, 0x8068, 0x8070, 0x8090};
    int rank = 0;
    // Walks the whole 16-bit range, so a type that is known by mistake is found too. The counter
    // is wider than 16 bits, because one of 16 bits would wrap to 0 and the loop would never end.
    for (unsigned t = 0; t <= 0xFFFF; ++t) {
        const auto type = static_cast<STUN_MsgAttrType>(t);
        // The bound is tested first: after the last known type, 0x8090, rank is 60 and known[rank]
        // would lie outside the array.
        const bool isKnown = rank < 60 && known[rank] == t;
        if (isKnown) {
            ++rank;
        }
        ASSERT_EQ(stun_getbit(type), isKnown ? rank : 0) << std::hex << t;
        const char* name = stun_attr2str(type);
        ASSERT_EQ(
            std::strcmp(name, "UNKNOWN-EXT-ATTR") != 0 && std::strcmp(name, "BAD-ATTRIBUTE") != 0,
            isKnown)
            << std::hex << t;
    }
    // Shows that the walk met each entry of the list; one out of order would have stopped the
    // count early.
    EXPECT_EQ(rank, 60);
}

// Quotes go only as a matching pair around the text. Mixed quotes stay, and so does a single quote
// character, which must not be taken for both ends of a pair.
TEST(StunHelpers, Unquote) {
    const std::pair<const char*, const char*> cases[] = {
        {"'x'", "x"}, {"\"ab\"", "ab"}, {"'x\"", "'x\""}, {"'", "'"}, {"", ""}, {"''", ""}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(STUN_Message::unquote(in), out) << in;
    }
}

TEST(StunHelpers, TransactionIdStamps) {
    STUN_Message fresh(STUN_METHOD_ALLOCATE, STUN_REQUEST, STUN_COMPAT_MS_TURN);
    // The cookie takes the first four bytes even in MS-TURN, so two fresh ids can differ only in
    // the twelve bytes behind it.
    EXPECT_EQ(std::memcmp(fresh.tid.data(), kTid, 4), 0) << "the cookie in every variant";
    STUN_Message other(STUN_METHOD_ALLOCATE, STUN_REQUEST, STUN_COMPAT_MS_TURN);
    EXPECT_NE(fresh.tid, other.tid);

    std::uint8_t tid[16];
    // Fills the array, which is uninitialised until here, before adjustTID stamps an address into
    // it.
    STUN_Message::randomTID(tid);
    STUN_Message::adjustTID(tid, Addr("192.0.2.1:3478"));
    // The stamp depends on the IP address and not on the port: 3478 was stamped and port 1 is
    // accepted. Stamping again, as done below with an IPv6 address, replaces the earlier stamp.
    EXPECT_TRUE(STUN_Message::verityTID(tid, Addr("192.0.2.1:1")));
    EXPECT_FALSE(STUN_Message::verityTID(tid, Addr("192.0.2.2:3478")));
    STUN_Message::adjustTID(tid, Addr("[2001:db8::1]:3478"));
    EXPECT_TRUE(STUN_Message::verityTID(tid, Addr("[2001:db8::1]:5")));
    EXPECT_FALSE(STUN_Message::verityTID(tid, Addr("[2001:db8::2]:3478")));
}

TEST(StunHelpers, SettersAndTypeNames) {
    STUN_Message m(STUN_METHOD_BINDING, STUN_INDICATION);
    EXPECT_STREQ(m.get_message_type_name(), "message");
    m.msgClass = STUN_REQUEST;
    EXPECT_STREQ(m.get_message_type_name(), "request");
    m.msgClass = STUN_ERROR_RESPONSE;
    EXPECT_STREQ(m.get_message_type_name(), "response");
    // A message built from a method alone is not called a request either; the class has to be
    // given or assigned.
    EXPECT_STREQ(STUN_Message(STUN_METHOD_ALLOCATE).get_message_type_name(), "message");

    m.iceControlled(1);
    // Both ICE roles share the one field iceTieBreaker, so this call replaces the 1 set before,
    // while the presence bits of both attributes remain.
    m.iceControlling(2);
    m.error(STUN_ERR_STALE_NONCE);
    m.peerAddress(Addr("192.0.2.1:1"));
    m.peerAddress(Addr("192.0.2.2:2"));
    const Bytes wire = m.compose();
    STUN_Message p;
    ASSERT_EQ(Parse(p, wire), STUN_ERR_SUCCESS);
    EXPECT_EQ(p.attr.errorReason, "Stale Nonce");
    EXPECT_TRUE(p.has(STUN_ATTR_ICE_CONTROLLED));
    EXPECT_TRUE(p.has(STUN_ATTR_ICE_CONTROLLING));
    EXPECT_EQ(p.attr.iceTieBreaker, 2u);
    EXPECT_EQ(p.attr.peerAddresses,
              (std::vector<inet_address>{Addr("192.0.2.1:1"), Addr("192.0.2.2:2")}));
}

// --- logging of secrets ---

TEST(StunTrace, CredentialsNeverReachTheLog) {
    auto& category = zor::log::Category::GetInstance("medialib.stun.pkt.test");
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    // Taken before the move below empties the unique_ptr. It stays usable only while the appender
    // lives, first in the category and later in `removed`.
    auto* lines = appender.get();
    category.SetPriority(zor::log::Priority::Trace);
    category.AddAppender(std::move(appender));

    STUN_Message m(STUN_METHOD_ALLOCATE, STUN_REQUEST, STUN_COMPAT_RFC5389, kTid);
    m.logCategory = &category;
    // Tracing is selected by one bit per method, so all bits set covers ALLOCATE whatever its
    // number is.
    m.traceMethodMask = 0xFFFFFFFF;
    m.userName("alice-secret");
    m.realm("realm-secret");
    m.nonce("nonce-secret");
    m.SipCallId("callid-secret");
    m.software("visible");
    m.messageIntegrity("key-secret");
    const Bytes wire = m.compose();
    STUN_Message p;
    p.logCategory = &category;
    p.traceMethodMask = 0xFFFFFFFF;
    ASSERT_EQ(Parse(p, wire), STUN_ERR_SUCCESS);
    // A failed check is the moment when a key might be logged for diagnosis, so it belongs to the
    // lines searched below.
    EXPECT_FALSE(p.authenticate("wrong-key-secret"));
    // The dump takes another path than the trace lines. It must hide the values but keep the
    // length, so that offsets in it still match the real message.
    const Bytes dump = STUN_Message::masked_for_dump(wire.data(), wire.size(), STUN_COMPAT_RFC5389);
    const auto removed = category.remove_all_appenders();  // keeps `lines` alive
    category.SetPriority(zor::log::Priority::NotSet);

    const std::vector<std::string> messages = lines->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(),
              "COMPOSING STUN MESSAGE class=REQUEST method=ALLOCATE "
              "tid=2112A442000102030405060708090A0B {");
    // Guards against an empty success: if attributes were not logged at all, the searches for
    // "secret" would pass as well. The harmless software name must therefore be seen.
    bool sawSoftware = false;
    for (const std::string& line : messages) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("7365637265"), std::string::npos) << "hex of 'secre': " << line;
        sawSoftware = sawSoftware || line.find("'visible'") != std::string::npos;
    }
    EXPECT_TRUE(sawSoftware);
    const std::string text(dump.begin(), dump.end());
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("visible"), std::string::npos);
    EXPECT_EQ(dump.size(), wire.size());
}

TEST(StunTrace, ParseReportsTheFaultOfAnAttribute) {
    auto& category = zor::log::Category::GetInstance("medialib.stun.pkt.faults");
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    auto* lines = appender.get();
    category.SetPriority(zor::log::Priority::Trace);
    category.AddAppender(std::move(appender));
    STUN_Message m;
    m.logCategory = &category;
    // Only the bit of Binding is set, which is enough for the first message and shows that the
    // mask is read per method.
    m.traceMethodMask = 1u << STUN_METHOD_BINDING;
    EXPECT_EQ(Parse(m, Request("0024 0004 00000005 000D 0002 0000 0000 0031 0000")),
              STUN_ERR_UNKNOWN_ATTRIBUTE);
    STUN_Message quiet;  // its method's bit is not set: nothing is logged
    quiet.logCategory = &category;
    quiet.traceMethodMask = 1u << STUN_METHOD_ALLOCATE;
    // Leaving out the trace doesn't change parsing: the message still gets its 400. Since it has
    // the same category, a line from it would appear in the list compared below.
    EXPECT_EQ(Parse(quiet, Request("000D 0002 0000 0000")), STUN_ERR_BAD_REQUEST);
    const auto removed = category.remove_all_appenders();  // keeps `lines` alive
    category.SetPriority(zor::log::Priority::NotSet);
    // The lines come in the order of parsing: a header, one indented line for each attribute with
    // its fault behind ***, and a closing line with the overall result. The length 40(40) is 20
    // header bytes plus 8 + 8 + 4 for the attributes.
    EXPECT_EQ(lines->Messages(),
              (std::vector<std::string>{
                  "PARSING STUN message len=40(40) class=REQUEST method=BINDGING "
                  "tid=2112A442000102030405060708090A0B {",
                  "    PRIORITY 5",
                  "    LIFETIME (length=2) *** Bad Request: Bad length of LIFETIME value",
                  "    UNKNOWN-ATTRIBUTE 0x0031 (length=0)",
                  "} *** Failed due to unknown attribute(s)"}));
}

// --- the inspector of the STUN loss simulator ---

TEST(StunInspector, ReportsStunMessagesOnly) {
    // The inspector gets raw datagrams and must decide by itself whether they are STUN; an empty
    // optional means they are not.
    const STUN_MessageInspector inspector;
    STUN_Message check(STUN_METHOD_BINDING, STUN_REQUEST, STUN_COMPAT_RFC5389, kTid);
    check.mark(STUN_ATTR_USE_CANDIDATE);
    check.mark(STUN_ATTR_FINGERPRINT);
    const Bytes wire = check.compose();
    const auto message = inspector.inspect(wire.data(), wire.size());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->method, 1);
    EXPECT_EQ(message->message_class, 0);
    EXPECT_TRUE(message->has_use_candidate);
    EXPECT_EQ(message->type_name, "BINDGING REQUEST");
    EXPECT_EQ(message->transaction_id, "2112A442000102030405060708090A0B");

    const Bytes faulty = Request("0031 0000");
    const auto answered = inspector.inspect(faulty.data(), faulty.size());
    ASSERT_TRUE(answered.has_value()) << "a malformed request is still STUN";
    // Parsing turns a faulty request into an error response, but the inspector has to report the
    // class that was on the wire, 0 for a request.
    EXPECT_EQ(answered->message_class, 0);

    // Exactly 20 bytes, as long as a STUN header, so the length can't be the reason for the
    // refusal. An RTP packet begins with 0x80, while the top two bits of a STUN message are zero.
    const Bytes rtp = Hex("80600001 00000001 01020304 00000000 00000000");
    EXPECT_FALSE(inspector.inspect(rtp.data(), rtp.size()).has_value());
    // One byte less than a header of a message that was accepted above.
    EXPECT_FALSE(inspector.inspect(wire.data(), 19).has_value());
}

}  // namespace
}  // namespace zor::fwt
