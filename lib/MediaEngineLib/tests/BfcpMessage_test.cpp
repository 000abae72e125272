/*
 * Pins the BFCP wire codec octet by octet: hex text becomes a NetMessage, Parse turns that into
 * typed attributes, and Compose must give back the expected hex. Two parameterised suites run
 * tables of rejected and accepted messages through this path, while the single tests build
 * messages and attributes by hand to check defaults, nesting, padding and size limits. The last
 * tests feed a byte stream to the reassembler in differently sized reads and check which whole
 * messages come out. Each test makes its own objects, so no order among them matters; those that
 * count log lines create their LogCapture before the first Compose.
 */
#include "bfcp/BfcpMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "bfcp/BfcpAttribute.h"
#include "bfcp/BfcpStreamReassembler.h"

namespace bfcp {
namespace {

// Spaces are dropped first, so grouping in the literals is free. Digits are then taken in pairs,
// and a lone last digit would be silently ignored. A pair that starts with a non-hex letter makes
// std::stoul throw, which fails the test using it.
NetMessage FromHex(const std::string& hex) {
    NetMessage message;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        message.put8(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return message;
}

// Gives upper-case pairs with one space between octets and none at the end. Expected strings are
// compared as plain text, so they must be written in exactly this form. An empty message gives an
// empty string.
std::string ToHex(const NetMessage& message) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i != 0) {
            hex += ' ';
        }
        hex += kDigits[message[i] >> 4];
        hex += kDigits[message[i] & 15];
    }
    return hex;
}

// Read by octet: 20 is version 1 in the top three bits, 0B is primitive 11, 00 01 is a payload of
// one 4-octet word, then conference 1, transaction 1 and user 2. In the attribute, 05 is type 2
// shifted left by one with the mandatory bit set, and 04 is its length including these two header
// octets.
constexpr const char* kHello = "20 0B 00 01 00 00 00 01 00 01 00 02 05 04 00 01";

TEST(BfcpMessage, HelloWorkedExampleRoundTrips) {
    BfcpMessage message;
    message.Parse(FromHex(kHello));
    EXPECT_EQ(message.GetVersion(), 1);
    EXPECT_EQ(message.GetPrimitive(), BFCP_HELLO);
    EXPECT_EQ(message.GetConferenceId(), 1u);
    EXPECT_EQ(message.GetTransactionId(), 1);
    EXPECT_EQ(message.GetUserId(), 2);
    // An assertion rather than an expectation, because the next lines dereference the attribute
    // that this one proves present.
    ASSERT_EQ(message.GetAttributeTypes(), std::vector<int>{BFCP_FLOOR_ID});
    EXPECT_EQ(message.Get<FloorIdAttribute>(BFCP_FLOOR_ID)->GetFloorId(), 1);
    EXPECT_TRUE(message.GetAttribute(BFCP_FLOOR_ID)->GetMandatory());
    EXPECT_EQ(ToHex(*message.Compose()), kHello);

    BfcpMessage built;
    built.SetVersion(1);
    built.SetPrimitive(BFCP_HELLO);
    built.SetConferenceId(1);
    built.SetTransactionId(1);
    built.SetUserId(2);
    // The mandatory bit is not set here, yet the expected octet is 05 and not 04: a newly made
    // attribute is mandatory by default.
    auto floor = std::make_shared<FloorIdAttribute>();
    floor->SetFloorId(1);
    built.AddAttribute(floor);
    EXPECT_EQ(ToHex(*built.Compose()), kHello);
}

struct FailureCase {
    // Becomes the gtest case name, so it must be unique within the suite and hold only letters,
    // digits and underscores.
    const char* name;
    const char* hex;
    // Goes together with the text: 0 for a cut header, 2 for a payload longer than the buffer, 3
    // for a bad attribute length.
    int code;
    const char* description;
};

class BfcpMessageFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BfcpMessageFailure, ThrowsCodeAndDescription) {
    const auto& c = GetParam();
    BfcpMessage message;
    try {
        message.Parse(FromHex(c.hex));
        // Reached when Parse accepts the message. FAIL records the failure and returns without
        // throwing, so the handler below does not see it.
        FAIL() << "parsed";
    } catch (const BfcpException& e) {
        EXPECT_EQ(e.GetCode(), c.code);
        EXPECT_STREQ(e.GetDescription(), c.description);
    }
}

constexpr const char* kHeaders = "End of message while parsing headers";
constexpr const char* kPayload = "Invalid value of payload length";
constexpr const char* kAttribute = "Invalid value of attribute length";

// Each row breaks one length. Eleven octets are one short of the 12-octet header. In
// OneWordAnnouncedNoneThere the header promises 4 more octets and none follow. In
// NestedPastGroupLength the group has length 6, of which 4 are its header and ID, so 2 octets
// remain; the inner 05 08 claims 8. Those 8 do exist in the payload, so only a check against the
// group's own end catches it. In ErrorCodeFourWithoutTypes, length 3 leaves room for code 4 but
// for no type after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BfcpMessageFailure,
    ::testing::Values(
        FailureCase{"ElevenOctets", "20 0B 00 01 00 00 00 01 00 01 00", 0, kHeaders},
        FailureCase{"OneWordAnnouncedNoneThere", "20 0B 00 01 00 00 00 01 00 01 00 02", 2,
                    kPayload},
        FailureCase{"AttributeLengthTwo", "20 0B 00 01 00 00 00 01 00 01 00 02 05 02 00 00", 3,
                    kAttribute},
        FailureCase{"AttributeLengthPastBuffer", "20 0B 00 01 00 00 00 01 00 01 00 02 19 08 00 01",
                    3, kAttribute},
        // Bounded by the payload, not by octets that follow it.
        FailureCase{"AttributePastPayloadIntoTrailingOctets",
                    "20 0B 00 01 00 00 00 01 00 01 00 02 19 08 00 01 00 00 00 00", 3, kAttribute},
        // Nested attributes end with their group's Length.
        FailureCase{"NestedPastGroupLength",
                    "20 04 00 03 00 00 00 01 00 01 00 02 1E 06 00 01 05 08 00 02 00 00 00 00", 3,
                    kAttribute},
        FailureCase{"GroupedLengthThree", "20 04 00 01 00 00 00 01 00 01 00 02 1E 03 00 00", 3,
                    kAttribute},
        FailureCase{"ErrorCodeFourWithoutTypes", "20 0D 00 01 00 00 00 01 00 01 00 02 0D 03 04 00",
                    3, kAttribute},
        // Too short for its 16-bit contents.
        FailureCase{"FloorIdLengthThree", "20 0B 00 01 00 00 00 01 00 01 00 02 05 03 01 00", 3,
                    kAttribute}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    const char* hex;
    // Applies to parsing alone. Composing uses the default numbering, so a row read as Rfc8855 can
    // come back with another primitive octet.
    BfcpNumbering numbering;
    int version;
    int primitive;
    // Top-level types in wire order, duplicates included. Attributes inside a group are not listed
    // here; for those the composed hex is the check.
    std::vector<int> types;
    // What composing the parsed message gives (default numbering).
    const char* composed;
};

class BfcpMessageParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BfcpMessageParse, DecodesAndComposes) {
    const auto& c = GetParam();
    BfcpMessage message;
    message.Parse(FromHex(c.hex), c.numbering);
    EXPECT_EQ(message.GetVersion(), c.version);
    EXPECT_EQ(message.GetPrimitive(), c.primitive);
    EXPECT_EQ(message.GetAttributeTypes(), c.types);
    auto composed = message.Compose();
    // Compose reports refusal with a null pointer, so this must hold before the result is
    // dereferenced.
    ASSERT_TRUE(composed);
    EXPECT_EQ(ToHex(*composed), c.composed);
}

// Where composed differs from hex, parsing has normalised something. With payload length 0, the
// four octets after the header are ignored and not written back. Primitive 0x13 (19) is read as
// unknown and written as 00. First octet 3F is 001 11111: version 1 survives, the lower five bits
// are dropped, giving 20. Under Rfc8855, wire 15 means FLOOR-STATUS-ACK, which the default
// numbering writes as 0x10; wire 16 means GOODBYE, written as 0x11; wire 18 has no meaning and
// becomes 00.
INSTANTIATE_TEST_SUITE_P(
    Cases, BfcpMessageParse,
    ::testing::Values(
        ParseCase{"EmptyPayloadTrailingIgnored",
                  "20 0B 00 00 00 00 00 01 00 01 00 02 05 04 00 01",
                  BfcpNumbering::Default,
                  1,
                  BFCP_HELLO,
                  {},
                  "20 0B 00 00 00 00 00 01 00 01 00 02"},
        ParseCase{"Primitive19IsZero",
                  "20 13 00 01 00 00 00 01 00 01 00 02 05 04 00 07",
                  BfcpNumbering::Default,
                  1,
                  BFCP_PRIMITIVE_UNKNOWN,
                  {BFCP_FLOOR_ID},
                  "20 00 00 01 00 00 00 01 00 01 00 02 05 04 00 07"},
        // Several attributes of one type are all kept, in order, at the top
        // level and in a group.
        ParseCase{"TwoFloorIdsBothKept",
                  "20 0B 00 02 00 00 00 01 00 01 00 02 05 04 00 01 05 04 00 02",
                  BfcpNumbering::Default,
                  1,
                  BFCP_HELLO,
                  {BFCP_FLOOR_ID, BFCP_FLOOR_ID},
                  "20 0B 00 02 00 00 00 01 00 01 00 02 05 04 00 01 05 04 00 02"},
        ParseCase{"NestedTwiceOneTypeBothKept",
                  "20 04 00 03 00 00 00 01 00 01 00 02 1E 0C 00 01 0B 04 03 00 0B 04 04 00",
                  BfcpNumbering::Default,
                  1,
                  BFCP_FLOOR_REQUEST_STATUS,
                  {BFCP_FLOOR_REQUEST_INFORMATION},
                  "20 04 00 03 00 00 00 01 00 01 00 02 1E 0C 00 01 0B 04 03 00 0B 04 04 00"},
        // Unknown attributes keep their type, and composing writes it.
        ParseCase{
            "UnknownTypesKept",
            "20 0B 00 04 00 00 00 01 00 01 00 02 51 05 AA BB CC 00 00 00 52 03 DD 00 51 03 EE 00",
            BfcpNumbering::Default,
            1,
            BFCP_HELLO,
            {40, 41, 40},
            "20 0B 00 04 00 00 00 01 00 01 00 02 51 05 AA BB CC 00 00 00 52 03 DD 00 51 03 EE 00"},
        ParseCase{"RAndFBitsIgnored",
                  "3F 0B 00 01 00 00 00 01 00 01 00 02 05 04 00 01",
                  BfcpNumbering::Default,
                  1,
                  BFCP_HELLO,
                  {BFCP_FLOOR_ID},
                  kHello},
        ParseCase{"VersionTwo",
                  "40 0B 00 01 00 00 00 01 00 01 00 02 05 04 00 01",
                  BfcpNumbering::Default,
                  2,
                  BFCP_HELLO,
                  {BFCP_FLOOR_ID},
                  "40 0B 00 01 00 00 00 01 00 01 00 02 05 04 00 01"},
        ParseCase{"Wire15DefaultIsErrorAck",
                  "20 0F 00 00 00 00 00 01 00 01 00 02",
                  BfcpNumbering::Default,
                  1,
                  BFCP_ERROR_ACK,
                  {},
                  "20 0F 00 00 00 00 00 01 00 01 00 02"},
        ParseCase{"Wire15Rfc8855IsFloorStatusAck",
                  "20 0F 00 00 00 00 00 01 00 01 00 02",
                  BfcpNumbering::Rfc8855,
                  1,
                  BFCP_FLOOR_STATUS_ACK,
                  {},
                  "20 10 00 00 00 00 00 01 00 01 00 02"},
        ParseCase{"Wire16Rfc8855IsGoodbye",
                  "20 10 00 00 00 00 00 01 00 01 00 02",
                  BfcpNumbering::Rfc8855,
                  1,
                  BFCP_GOODBYE,
                  {},
                  "20 11 00 00 00 00 00 01 00 01 00 02"},
        ParseCase{"Wire18Rfc8855IsUnknown",
                  "20 12 00 00 00 00 00 01 00 01 00 02",
                  BfcpNumbering::Rfc8855,
                  1,
                  BFCP_PRIMITIVE_UNKNOWN,
                  {},
                  "20 00 00 00 00 00 00 01 00 01 00 02"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BfcpMessage, UnknownMandatoryAttributeKeepsTypeAndContents) {
    BfcpMessage message;
    message.Parse(FromHex("20 0B 00 02 00 00 00 01 00 01 00 02 51 06 01 02 03 04 00 00"));
    auto unknown = message.Get<UnknownAttribute>(40);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->GetMandatory());
    // Length 6 less the 2 header octets leaves 4 octets of contents; the two zero octets after
    // them are padding and must not appear here.
    EXPECT_EQ(unknown->GetContents(), std::string("\x01\x02\x03\x04"));
    // The padding is written again, while the length octet stays 06: it does not count padding.
    EXPECT_EQ(ToHex(*unknown->Compose()), "51 06 01 02 03 04 00 00");
}

TEST(BfcpMessage, SupportedPrimitivesPadding) {
    struct Case {
        int count;
        const char* hex;
    };
    // 16 values plus the 2 header octets make 18 (0x12), padded to 20. 18 values make exactly 20
    // (0x14) and need no padding.
    for (const Case& c :
         {Case{16, "17 12 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 00 00"},
          Case{18, "17 14 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12"}}) {
        SupportedPrimitivesAttribute attribute;
        std::vector<int> values;
        for (int i = 1; i <= c.count; ++i) {
            values.push_back(i);
        }
        attribute.SetPrimitives(values);
        EXPECT_EQ(ToHex(*attribute.Compose()), c.hex) << c.count;
        // Parse starts at this offset and moves it past the attribute with its padding, so both
        // cases end at 20 although the first has length 18. A caller can then read the next
        // attribute from there.
        std::size_t offset = 0;
        auto parsed = BfcpAttribute::Parse(FromHex(c.hex), offset);
        EXPECT_EQ(offset, 20u);
        // Equality also shows that the two padding octets of the 16-value case are not taken for
        // primitives of value 0.
        EXPECT_EQ(std::dynamic_pointer_cast<SupportedPrimitivesAttribute>(parsed)->GetPrimitives(),
                  values);
    }
}

TEST(BfcpMessage, ContentsDecoding) {
    // SUPPORTED-ATTRIBUTES: shifted types, 38 and above read as 0;
    // SUPPORTED-PRIMITIVES: 19 and above read as 0; ERROR-CODE 4 lists types.
    BfcpMessage message;
    // Traced by row: 02, 24 and 26 shifted right by one are 1, 18 and 19, and 19 is read as 0. 01,
    // 12 and 13 are 1, 18 and 19 unshifted, the last again read as 0. After error code 04, the
    // octets 04 and 50 give types 2 and 40. Priority sits in the top three bits, so 60 is 3. The
    // rows fill 8+8+8+4+4 = 32 octets, the 8 words announced in the header.
    message.Parse(
        FromHex("20 0C 00 08 00 00 00 01 00 01 00 02"
                "15 05 02 24 26 00 00 00"
                "17 05 01 12 13 00 00 00"
                "0D 05 04 04 50 00 00 00"
                "09 04 60 00"
                "0B 04 03 07"));
    EXPECT_EQ(
        message.Get<SupportedAttributesAttribute>(BFCP_SUPPORTED_ATTRIBUTES)->GetAttributeTypes(),
        (std::vector<int>{1, 18, 0}));
    EXPECT_EQ(message.Get<SupportedPrimitivesAttribute>(BFCP_SUPPORTED_PRIMITIVES)->GetPrimitives(),
              (std::vector<int>{1, 18, 0}));
    auto error = message.Get<ErrorCodeAttribute>(BFCP_ERROR_CODE);
    EXPECT_EQ(error->GetErrorCode(), 4);
    // Type 40 is kept here, unlike in SUPPORTED-ATTRIBUTES: the list names types the sender did
    // not know, so reducing them to 0 would lose the answer.
    EXPECT_EQ(error->GetUnknownTypes(), (std::vector<int>{2, 40}));
    EXPECT_EQ(message.Get<PriorityAttribute>(BFCP_PRIORITY)->GetPriority(), 3);
    auto status = message.Get<RequestStatusAttribute>(BFCP_REQUEST_STATUS);
    EXPECT_EQ(status->GetRequestStatus(), BFCP_STATUS_GRANTED);
    EXPECT_EQ(status->GetQueuePosition(), 7);
}

TEST(BfcpMessage, FloorRequestStatusNestedRoundTrip) {
    BfcpMessage message;
    // No version is set, and the expected first octet 20 shows that a new message starts at
    // version 1.
    message.SetPrimitive(BFCP_FLOOR_REQUEST_STATUS);
    message.SetConferenceId(0x01020304);
    message.SetTransactionId(0xABCD);
    message.SetUserId(7);
    auto info = std::make_shared<FloorRequestInformationAttribute>();
    info->SetFloorRequestId(9);
    auto overall = std::make_shared<OverallRequestStatusAttribute>();
    overall->SetFloorRequestId(9);
    auto status = std::make_shared<RequestStatusAttribute>();
    status->SetRequestStatus(BFCP_STATUS_GRANTED);
    status->SetQueuePosition(0);
    overall->AddAttribute(status);
    auto floor = std::make_shared<FloorRequestStatusAttribute>();
    floor->SetFloorId(1);
    overall->AddAttribute(floor);
    info->AddAttribute(overall);
    message.AddAttribute(info);

    // Lengths add up from the inside: the two innermost attributes take 4 octets each, the overall
    // status 4 + 8 = 12 (0C), the information group 4 + 12 = 16 (10), and the payload is 4 words.
    // Each group writes its 16-bit ID before its nested attributes.
    const char* const hex =
        "20 04 00 04 01 02 03 04 AB CD 00 07 1F 10 00 09 25 0C 00 09 0B 04 03 00 23 04 00 01";
    auto composed = message.Compose();
    ASSERT_TRUE(composed);
    EXPECT_EQ(ToHex(*composed), hex);

    BfcpMessage parsed;
    parsed.Parse(*composed);
    auto pInfo = parsed.Get<FloorRequestInformationAttribute>(BFCP_FLOOR_REQUEST_INFORMATION);
    ASSERT_TRUE(pInfo);
    EXPECT_EQ(pInfo->GetFloorRequestId(), 9);
    auto pOverall = pInfo->Get<OverallRequestStatusAttribute>(BFCP_OVERALL_REQUEST_STATUS);
    ASSERT_TRUE(pOverall);
    EXPECT_EQ(pOverall->GetAttributeTypes(),
              (std::vector<int>{BFCP_REQUEST_STATUS, BFCP_FLOOR_REQUEST_STATUS_ATTR}));
    // The _ATTR constant is attribute type 17 (0x23 shifted right by one);
    // BFCP_FLOOR_REQUEST_STATUS without it is primitive 4. Both are plain numbers, so mixing them
    // up would compile.
    EXPECT_EQ(
        pOverall->Get<FloorRequestStatusAttribute>(BFCP_FLOOR_REQUEST_STATUS_ATTR)->GetFloorId(),
        1);
    EXPECT_EQ(parsed.GetTransactionId(), 0xABCD);
    EXPECT_EQ(parsed.GetConferenceId(), 0x01020304u);
}

// The first octet is the type times two plus the mandatory bit, so type 18 gives 25. Unset
// request, user and beneficiary IDs are FF FF, while floor IDs start at 0. Priority 40 is level 2,
// and a new request status is 5 with queue position 255. Text and list types start empty, with
// length 2 and two octets of padding.
TEST(BfcpMessage, FactoryDefaults) {
    struct Case {
        int type;
        const char* composed;
    };
    for (const Case& c : {Case{1, "03 04 FF FF"},  Case{2, "05 04 00 00"},  Case{3, "07 04 FF FF"},
                          Case{4, "09 04 40 00"},  Case{5, "0B 04 05 FF"},  Case{6, "0D 03 06 00"},
                          Case{7, "0F 02 00 00"},  Case{8, "11 02 00 00"},  Case{9, "13 02 00 00"},
                          Case{10, "15 02 00 00"}, Case{11, "17 02 00 00"}, Case{12, "19 02 00 00"},
                          Case{13, "1B 02 00 00"}, Case{14, "1D 04 FF FF"}, Case{15, "1F 04 FF FF"},
                          Case{16, "21 04 00 00"}, Case{17, "23 04 00 00"}, Case{18, "25 04 FF FF"},
                          Case{0, "01 02 00 00"},  Case{19, "27 02 00 00"}}) {
        // Types 0 and 19, outside the known range, still yield an attribute that carries the
        // requested type, not a null pointer.
        auto attribute = BfcpAttribute::CreateAttribute(c.type);
        EXPECT_EQ(attribute->GetType(), c.type);
        EXPECT_TRUE(attribute->GetMandatory());
        EXPECT_EQ(ToHex(*attribute->Compose()), c.composed) << c.type;
    }
}

// The length octet ends at 255 and counts the 2 header octets, which leaves 253 for contents.
TEST(BfcpMessage, ComposeRefusesOverlongContents) {
    zor::net::test::LogCapture log("bfcp.Codec");
    struct Case {
        std::size_t length;
        bool composed;
    };
    for (const Case& c : {Case{253, true}, Case{254, false}}) {
        auto uri = std::make_shared<UserUriAttribute>();
        uri->SetValue(std::string(c.length, 'u'));
        EXPECT_EQ(uri->Compose() != nullptr, c.composed) << c.length;
        // Also when nested: the group's own contents grow past the limit.
        auto group = std::make_shared<BeneficiaryInformationAttribute>();
        auto name = std::make_shared<UserDisplayNameAttribute>();
        // Subtracting 7 places the group on either side of the limit. For 253 the name has 246
        // octets: 248 with its header, no padding, plus the group's 2-octet ID makes 250, which
        // fits. For 254 it has 247: 249 is padded to 252, plus 2 makes 254, which is refused. The
        // name alone is within the limit both times, so the refusal comes from the group.
        name->SetValue(std::string(c.length - 7, 'n'));
        group->AddAttribute(name);
        BfcpMessage message;
        message.SetPrimitive(BFCP_USER_STATUS);
        message.AddAttribute(group);
        EXPECT_EQ(message.Compose() != nullptr, c.composed) << c.length;
    }
    // One line per refused attribute, and none from the cases that fit. Attribute 13 is the URI
    // composed directly, 14 the group; the message then logs its own refusal.
    EXPECT_EQ(log.Count("Attribute 13 not composed: 254 octets of contents (at most 253)"), 1u);
    EXPECT_EQ(log.Count("Attribute 14 not composed: 254 octets of contents (at most 253)"), 1u);
    EXPECT_EQ(log.Count("Message USER-STATUS not composed: an attribute is too long"), 1u);
}

TEST(BfcpMessage, ErrorAckHasNoRfc8855Number) {
    zor::net::test::LogCapture log("bfcp.Codec");
    BfcpMessage message;
    message.SetPrimitive(BFCP_ERROR_ACK);
    // In Rfc8855 numbering, wire 15 is FLOOR-STATUS-ACK, so writing ERROR-ACK as 15 would change
    // its meaning for the receiver. The refusal leaves the message usable: the next line composes
    // the same object.
    EXPECT_FALSE(message.Compose(BfcpNumbering::Rfc8855));
    EXPECT_TRUE(message.Compose(BfcpNumbering::Default));
    EXPECT_EQ(log.Count("Message not composed: primitive 15 has no number"), 1u);
}

TEST(BfcpMessage, ContainerKeepsEveryAttributeInOrder) {
    AttributeContainer container;
    auto first = std::make_shared<FloorIdAttribute>();
    first->SetFloorId(1);
    auto second = std::make_shared<FloorIdAttribute>();
    second->SetFloorId(2);
    container.AddAttribute(std::make_shared<UserUriAttribute>());
    container.AddAttribute(first);
    container.AddAttribute(second);
    container.AddAttribute(std::make_shared<PriorityAttribute>());
    EXPECT_EQ(container.GetAttributeTypes(),
              (std::vector<int>{BFCP_USER_URI, BFCP_FLOOR_ID, BFCP_FLOOR_ID, BFCP_PRIORITY}));
    // Compares pointers: the container hands back the very object that was added, and the first
    // one where a type occurs twice.
    EXPECT_EQ(container.GetAttribute(BFCP_FLOOR_ID), first);
    EXPECT_EQ(container.GetAll<FloorIdAttribute>(BFCP_FLOOR_ID),
              (std::vector<std::shared_ptr<FloorIdAttribute>>{first, second}));
    // Floor IDs are present, but their class does not match the requested one. Such entries are
    // left out rather than returned as null pointers.
    EXPECT_TRUE(container.GetAll<PriorityAttribute>(BFCP_FLOOR_ID).empty());
    // Removes one attribute per call, the earliest of that type. The third call below finds none
    // left and changes nothing.
    container.RemoveAttribute(BFCP_FLOOR_ID);
    EXPECT_EQ(container.GetAttribute(BFCP_FLOOR_ID), second);
    container.RemoveAttribute(BFCP_FLOOR_ID);
    container.RemoveAttribute(BFCP_FLOOR_ID);
    EXPECT_EQ(container.GetAttributeTypes(), (std::vector<int>{BFCP_USER_URI, BFCP_PRIORITY}));
    EXPECT_FALSE(container.GetAttribute(BFCP_FLOOR_ID));
}

TEST(BfcpMessage, NetMessageGetIsBounded) {
    NetMessage message;
    message.put("abcd", 4);
    char out[3] = {'x', 'x', 'x'};
    // Arguments are destination, offset and count. Offset 1 plus 3 ends exactly at the size of 4,
    // the furthest read allowed.
    EXPECT_TRUE(message.get(out, 1, 3));
    EXPECT_EQ(std::string(out, 3), "bcd");
    char untouched[2] = {'x', 'x'};
    // 3 + 2 passes the end by one octet, and offset 9 starts beyond it. Both are refused whole:
    // not even the one available octet is copied.
    EXPECT_FALSE(message.get(untouched, 3, 2));
    EXPECT_FALSE(message.get(untouched, 9, 1));
    EXPECT_EQ(std::string(untouched, 2), "xx");
    message.clear();
    EXPECT_EQ(message.size(), 0u);
    // Clearing drops the contents but keeps the storage, so a reused message need not allocate
    // again.
    EXPECT_GE(message.capacity(), 4u);
}

// These are the numbers of the default numbering, with 15 as ERROR-ACK and 16 as FLOOR-STATUS-ACK.
// Values out of range give a real string in both functions, "Unknown" or an empty one, so callers
// can print the result without a null check.
TEST(BfcpMessage, Names) {
    EXPECT_STREQ(PrimitiveName(0), "Unknown");
    EXPECT_STREQ(PrimitiveName(14), "FLOOR-REQUEST-STATUS-ACK");
    EXPECT_STREQ(PrimitiveName(15), "ERROR-ACK");
    EXPECT_STREQ(PrimitiveName(16), "FLOOR-STATUS-ACK");
    EXPECT_STREQ(PrimitiveName(18), "GOODBYE-ACK");
    EXPECT_STREQ(PrimitiveName(19), "Unknown");
    EXPECT_STREQ(RequestStatusName(3), "GRANTED");
    EXPECT_STREQ(RequestStatusName(8), "");
    EXPECT_STREQ(RequestStatusName(0), "");
}

// TCP reassembly: the same two messages, however the stream is cut.
TEST(BfcpStreamReassembler, SplitAndCoalescedReads) {
    const NetMessage hello = FromHex(kHello);
    const NetMessage ack = FromHex("20 0C 00 00 00 00 00 01 00 01 00 02");
    // Layout of the stream: octets 0 to 15 hello, 16 to 27 ack, 28 to 43 hello again, 44 in all.
    std::vector<std::uint8_t> stream(hello.data(), hello.data() + hello.size());
    stream.insert(stream.end(), ack.data(), ack.data() + ack.size());
    stream.insert(stream.end(), hello.data(), hello.data() + hello.size());

    // Each list must add up to 44, which is asserted after feeding. {11, 1, 4, 28} stops one octet
    // short of the header, completes it, adds the payload, then brings two messages in one read.
    // {20, 24} ends the first read 4 octets into the ack, so a message is delivered while the
    // start of the next one is kept.
    const std::vector<std::vector<std::size_t>> cuts = {
        {44}, {1, 43}, {11, 1, 4, 28}, {12, 4, 12, 16}, {16, 12, 16}, {20, 24}, {43, 1}};
    for (const auto& cut : cuts) {
        BfcpStreamReassembler reassembler;
        std::vector<std::string> got;
        std::size_t at = 0;
        for (std::size_t n : cut) {
            // The callback may run several times or not at all within one Feed, so messages are
            // collected across the whole cut and compared afterwards.
            reassembler.Feed(stream.data() + at, n,
                             [&](NetMessage&& m) { got.push_back(ToHex(m)); });
            at += n;
        }
        ASSERT_EQ(at, stream.size());
        EXPECT_EQ(got, (std::vector<std::string>{kHello, ToHex(ack), kHello})) << cut.size();
        EXPECT_EQ(reassembler.Buffered(), 0u);
    }
}

TEST(BfcpStreamReassembler, HoldsAtMostOneMaximalMessage) {
    BfcpStreamReassembler reassembler;
    // The 5 extra octets are the start of a second message, too short for a header.
    std::vector<std::uint8_t> big(BfcpStreamReassembler::kMaxBuffered + 5, 0);
    big[0] = 0x20;
    // Payload length FF FF is 65535 words, or 262140 octets, the largest the 16-bit field can
    // announce. The remaining octets are zero, so the body is not valid BFCP; framing depends on
    // the length alone.
    big[2] = 0xFF;
    big[3] = 0xFF;
    std::size_t delivered = 0;
    std::size_t largest = 0;
    // 64 full reads bring 262144 octets. The last one brings 13: 8 complete the message of 262152
    // and 5 stay buffered.
    for (std::size_t at = 0; at < big.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, big.size() - at);
        reassembler.Feed(big.data() + at, n, [&](NetMessage&& m) {
            ++delivered;
            largest = m.size();
        });
        // Checked after each read, not just at the end, since the buffer is fullest shortly before
        // the message is complete.
        EXPECT_LE(reassembler.Buffered(), BfcpStreamReassembler::kMaxBuffered);
    }
    EXPECT_EQ(delivered, 1u);
    EXPECT_EQ(largest, 12u + 262140u);
    EXPECT_EQ(reassembler.Buffered(), 5u);
}

}  // namespace
}  // namespace bfcp
