// Our codec against libre's BFCP encoder and decoder: every RFC 4582
// primitive and all 18 attribute types, both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bfcp/BfcpMessage.h"

#if VELMORA_HAVE_LIBRE

#include <stdint.h>
// libre after everything else: it defines short macros.
#include <re.h>

namespace {

// libre's objects are reference counted and released with mem_deref, not delete. These deleters
// let unique_ptr drop the one reference it holds, also when an assertion leaves a test early.
struct MbufDeleter {
    void operator()(mbuf* mb) const { mem_deref(mb); }
};
struct MsgDeleter {
    void operator()(bfcp_msg* msg) const { mem_deref(msg); }
};
using Mbuf = std::unique_ptr<mbuf, MbufDeleter>;
using Msg = std::unique_ptr<bfcp_msg, MsgDeleter>;

// ORed into a type argument of bfcp_msg_encode to request the mandatory bit. An enumerator ORed
// with this int gives a plain int, which then travels through the variadic list.
constexpr int M = BFCP_MANDATORY;

// libre's decoding of `message`; null when libre refuses it.
Msg LibreDecode(const bfcp::NetMessage& message) {
    // The octets are copied into a buffer libre can read from, so the decoder never works on the
    // message's own storage.
    Mbuf mb(mbuf_alloc(message.size()));
    if (mbuf_write_mem(mb.get(), message.data(), message.size()) != 0) {
        return nullptr;
    }
    // Writing leaves pos at the end of the data and the decoder reads from pos onwards. Without
    // this rewind it would find nothing left to read.
    mb->pos = 0;
    // The decoder hands its result back through this out parameter with one reference, which the
    // Msg returned below takes over.
    bfcp_msg* raw = nullptr;
    if (bfcp_msg_decode(&raw, mb.get()) != 0) {
        return nullptr;
    }
    return Msg(raw);
}

// One message of `prim` holding every attribute type, encoded by libre.
Mbuf LibreEncode(int prim) {
    // 512 is only the starting capacity, because libre enlarges an mbuf when a write needs more
    // room.
    Mbuf mb(mbuf_alloc(512));
    // The variadic part of bfcp_msg_encode takes values by address and casts each pointer
    // according to the attribute type. IDs must therefore be exactly uint16_t here, as no compiler
    // check would catch a wider type.
    static const uint16_t beneficiary = 0x1234, floorId = 7, requestId = 9, groupId = 5, byId = 3;
    static const bfcp_priority priority = BFCP_PRIO_HIGH;
    static const bfcp_reqstatus granted = {BFCP_GRANTED, 2};
    static const bfcp_reqstatus pending = {BFCP_PENDING, 1};
    // The details of this error carry raw octets with the type in the upper seven bits, so type 40
    // is written as 40 << 1 = 80. OurMessage passes the plain 40 and leaves the shift to our
    // codec.
    static uint8_t unknownType = 40 << 1;
    static const bfcp_errcode error = {BFCP_UNKNOWN_MAND_ATTR, &unknownType, 1};
    // As numbers these are 2, 13 and 18, and the primitives below are 1, 11 and 12, which is how
    // OurMessage and ExpectOurs spell the same lists.
    static bfcp_attrib attrs[] = {BFCP_FLOOR_ID, BFCP_USER_URI, BFCP_OVERALL_REQ_STATUS};
    static const bfcp_supattr supattr = {attrs, 3};
    static bfcp_prim prims[] = {BFCP_FLOOR_REQUEST, BFCP_HELLO, BFCP_HELLO_ACK};
    static const bfcp_supprim supprim = {prims, 3};
    // After the user ID 2 comes 18, the number of top-level attributes. Each attribute is then a
    // triple: type with optional M, number of sub-attributes, value. Sub-attributes follow their
    // group directly and are not part of the 18: BFCP_BENEFICIARY_INFO with count 1 takes the
    // "Bob" triple, BFCP_OVERALL_REQ_STATUS with count 2 takes the last two. A wrong count makes
    // libre read the remaining arguments out of step. Only BFCP_FLOOR_REQUEST_ID goes without M,
    // so both states of the bit are covered.
    const int err = bfcp_msg_encode(
        mb.get(), 1, false, static_cast<bfcp_prim>(prim), 0x01020304, 0xABCD, 2, 18,
        BFCP_BENEFICIARY_ID | M, 0, &beneficiary, BFCP_FLOOR_ID | M, 0, &floorId,
        BFCP_FLOOR_REQUEST_ID, 0, &requestId, BFCP_PRIORITY | M, 0, &priority,
        BFCP_REQUEST_STATUS | M, 0, &granted, BFCP_ERROR_CODE | M, 0, &error, BFCP_ERROR_INFO | M,
        0, "error info", BFCP_PART_PROV_INFO | M, 0, "provided", BFCP_STATUS_INFO | M, 0, "status",
        BFCP_SUPPORTED_ATTRS | M, 0, &supattr, BFCP_SUPPORTED_PRIMS | M, 0, &supprim,
        BFCP_USER_DISP_NAME | M, 0, "Alice", BFCP_USER_URI | M, 0, "sip:alice@example.org",
        BFCP_BENEFICIARY_INFO | M, 1, &groupId, BFCP_USER_DISP_NAME | M, 0, "Bob",
        BFCP_FLOOR_REQ_INFO | M, 1, &requestId, BFCP_FLOOR_REQ_STATUS | M, 0, &floorId,
        BFCP_REQUESTED_BY_INFO | M, 1, &byId, BFCP_USER_URI | M, 0, "sip:carol@example.org",
        BFCP_FLOOR_REQ_STATUS | M, 1, &floorId, BFCP_REQUEST_STATUS | M, 0, &pending,
        BFCP_OVERALL_REQ_STATUS | M, 2, &requestId, BFCP_REQUEST_STATUS | M, 0, &granted,
        BFCP_STATUS_INFO | M, 0, "overall");
    // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and so compile
    // only in functions returning void.
    EXPECT_EQ(err, 0);
    return mb;
}

// The same message built with our codec.
bfcp::BfcpMessage OurMessage(int prim) {
    // Values and order of attributes must mirror LibreEncode exactly, because
    // ComposedHereDecodesInLibre compares the two encodings octet by octet. A change to either
    // function needs the same change in the other and in both Expect functions.
    bfcp::BfcpMessage m;
    m.SetPrimitive(prim);
    m.SetConferenceId(0x01020304);
    m.SetTransactionId(0xABCD);
    m.SetUserId(2);
    auto beneficiary = std::make_shared<bfcp::BeneficiaryIdAttribute>();
    beneficiary->SetBeneficiaryId(0x1234);
    m.AddAttribute(beneficiary);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(7);
    m.AddAttribute(floor);
    auto request = std::make_shared<bfcp::FloorRequestIdAttribute>();
    request->SetFloorRequestId(9);
    // The counterpart of the missing M in LibreEncode. The other attributes keep their default,
    // which has to be mandatory for the octets to match.
    request->SetMandatory(false);
    m.AddAttribute(request);
    auto priority = std::make_shared<bfcp::PriorityAttribute>();
    // 3 is the number behind libre's BFCP_PRIO_HIGH.
    priority->SetPriority(3);
    m.AddAttribute(priority);
    auto status = std::make_shared<bfcp::RequestStatusAttribute>();
    status->SetRequestStatus(bfcp::BFCP_STATUS_GRANTED);
    status->SetQueuePosition(2);
    m.AddAttribute(status);
    auto error = std::make_shared<bfcp::ErrorCodeAttribute>();
    error->SetErrorCode(4);
    error->SetUnknownTypes({40});
    m.AddAttribute(error);
    // Returns the attribute it was given, with its concrete type kept, so that creating, filling
    // and adding a text attribute fits in one expression. It works for each class that has
    // SetValue.
    const auto text = [](auto attribute, const char* value) {
        attribute->SetValue(value);
        return attribute;
    };
    m.AddAttribute(text(std::make_shared<bfcp::ErrorInfoAttribute>(), "error info"));
    m.AddAttribute(text(std::make_shared<bfcp::ParticipantProviderInfoAttribute>(), "provided"));
    m.AddAttribute(text(std::make_shared<bfcp::StatusInfoAttribute>(), "status"));
    auto supportedAttributes = std::make_shared<bfcp::SupportedAttributesAttribute>();
    supportedAttributes->SetAttributeTypes({2, 13, 18});
    m.AddAttribute(supportedAttributes);
    auto supportedPrimitives = std::make_shared<bfcp::SupportedPrimitivesAttribute>();
    supportedPrimitives->SetPrimitives({1, 11, 12});
    m.AddAttribute(supportedPrimitives);
    m.AddAttribute(text(std::make_shared<bfcp::UserDisplayNameAttribute>(), "Alice"));
    m.AddAttribute(text(std::make_shared<bfcp::UserUriAttribute>(), "sip:alice@example.org"));
    auto beneficiaryInfo = std::make_shared<bfcp::BeneficiaryInformationAttribute>();
    beneficiaryInfo->SetBeneficiaryId(5);
    beneficiaryInfo->AddAttribute(text(std::make_shared<bfcp::UserDisplayNameAttribute>(), "Bob"));
    m.AddAttribute(beneficiaryInfo);
    auto info = std::make_shared<bfcp::FloorRequestInformationAttribute>();
    info->SetFloorRequestId(9);
    // Stays without sub-attributes on purpose, like the count 0 in LibreEncode, so a group holding
    // nothing but its ID is also encoded while nested in another group.
    auto innerFloor = std::make_shared<bfcp::FloorRequestStatusAttribute>();
    innerFloor->SetFloorId(7);
    info->AddAttribute(innerFloor);
    m.AddAttribute(info);
    auto by = std::make_shared<bfcp::RequestedByInformationAttribute>();
    by->SetRequestedById(3);
    by->AddAttribute(text(std::make_shared<bfcp::UserUriAttribute>(), "sip:carol@example.org"));
    m.AddAttribute(by);
    auto floorStatus = std::make_shared<bfcp::FloorRequestStatusAttribute>();
    floorStatus->SetFloorId(7);
    auto pending = std::make_shared<bfcp::RequestStatusAttribute>();
    pending->SetRequestStatus(bfcp::BFCP_STATUS_PENDING);
    pending->SetQueuePosition(1);
    floorStatus->AddAttribute(pending);
    m.AddAttribute(floorStatus);
    auto overall = std::make_shared<bfcp::OverallRequestStatusAttribute>();
    overall->SetFloorRequestId(9);
    auto overallStatus = std::make_shared<bfcp::RequestStatusAttribute>();
    overallStatus->SetRequestStatus(bfcp::BFCP_STATUS_GRANTED);
    overallStatus->SetQueuePosition(2);
    // The status goes in before the text: ExpectOurs requires the inner order 5, 9, and libre's
    // encoding has the same order.
    overall->AddAttribute(overallStatus);
    overall->AddAttribute(text(std::make_shared<bfcp::StatusInfoAttribute>(), "overall"));
    m.AddAttribute(overall);
    return m;
}

// Checks a message our codec has parsed against the values LibreEncode put in, using plain numbers
// for types and statuses so that our own constants are not tested against themselves.
void ExpectOurs(const bfcp::BfcpMessage& m, int prim) {
    EXPECT_EQ(m.GetVersion(), 1);
    EXPECT_EQ(m.GetPrimitive(), prim);
    EXPECT_EQ(m.GetConferenceId(), 0x01020304u);
    EXPECT_EQ(m.GetTransactionId(), 0xABCD);
    EXPECT_EQ(m.GetUserId(), 2);
    // The message holds one attribute of each type in ascending order, so the expected type list
    // is simply 1 to 18. This comparison covers presence, order and the absence of extras at the
    // top level.
    std::vector<int> all;
    for (int t = 1; t <= 18; ++t) {
        all.push_back(t);
    }
    // Fatal, because the lines below dereference what Get returns without checking it. It ends
    // only this function, not the calling test.
    ASSERT_EQ(m.GetAttributeTypes(), all);
    EXPECT_EQ(m.Get<bfcp::BeneficiaryIdAttribute>(1)->GetBeneficiaryId(), 0x1234);
    EXPECT_EQ(m.Get<bfcp::FloorIdAttribute>(2)->GetFloorId(), 7);
    EXPECT_FALSE(m.GetAttribute(3)->GetMandatory());
    EXPECT_TRUE(m.GetAttribute(2)->GetMandatory());
    EXPECT_EQ(m.Get<bfcp::FloorRequestIdAttribute>(3)->GetFloorRequestId(), 9);
    EXPECT_EQ(m.Get<bfcp::PriorityAttribute>(4)->GetPriority(), 3);
    EXPECT_EQ(m.Get<bfcp::RequestStatusAttribute>(5)->GetRequestStatus(), 3);
    EXPECT_EQ(m.Get<bfcp::RequestStatusAttribute>(5)->GetQueuePosition(), 2);
    EXPECT_EQ(m.Get<bfcp::ErrorCodeAttribute>(6)->GetErrorCode(), 4);
    EXPECT_EQ(m.Get<bfcp::ErrorCodeAttribute>(6)->GetUnknownTypes(), std::vector<int>{40});
    EXPECT_EQ(m.Get<bfcp::ErrorInfoAttribute>(7)->GetValue(), "error info");
    EXPECT_EQ(m.Get<bfcp::ParticipantProviderInfoAttribute>(8)->GetValue(), "provided");
    EXPECT_EQ(m.Get<bfcp::StatusInfoAttribute>(9)->GetValue(), "status");
    EXPECT_EQ(m.Get<bfcp::SupportedAttributesAttribute>(10)->GetAttributeTypes(),
              (std::vector<int>{2, 13, 18}));
    EXPECT_EQ(m.Get<bfcp::SupportedPrimitivesAttribute>(11)->GetPrimitives(),
              (std::vector<int>{1, 11, 12}));
    EXPECT_EQ(m.Get<bfcp::UserDisplayNameAttribute>(12)->GetValue(), "Alice");
    EXPECT_EQ(m.Get<bfcp::UserUriAttribute>(13)->GetValue(), "sip:alice@example.org");
    auto beneficiaryInfo = m.Get<bfcp::BeneficiaryInformationAttribute>(14);
    EXPECT_EQ(beneficiaryInfo->GetBeneficiaryId(), 5);
    // The lookup runs on the group, not on the message: type 12 is "Bob" in here and "Alice" at
    // the top level, so mixing up the two levels would show.
    EXPECT_EQ(beneficiaryInfo->Get<bfcp::UserDisplayNameAttribute>(12)->GetValue(), "Bob");
    auto info = m.Get<bfcp::FloorRequestInformationAttribute>(15);
    EXPECT_EQ(info->GetFloorRequestId(), 9);
    EXPECT_EQ(info->Get<bfcp::FloorRequestStatusAttribute>(17)->GetFloorId(), 7);
    auto by = m.Get<bfcp::RequestedByInformationAttribute>(16);
    EXPECT_EQ(by->GetRequestedById(), 3);
    EXPECT_EQ(by->Get<bfcp::UserUriAttribute>(13)->GetValue(), "sip:carol@example.org");
    auto floorStatus = m.Get<bfcp::FloorRequestStatusAttribute>(17);
    EXPECT_EQ(floorStatus->GetFloorId(), 7);
    // 1 is the pending status and 3, used above, the granted one. The nested status differs from
    // the top-level one so that each is seen to come from its own place.
    EXPECT_EQ(floorStatus->Get<bfcp::RequestStatusAttribute>(5)->GetRequestStatus(), 1);
    auto overall = m.Get<bfcp::OverallRequestStatusAttribute>(18);
    EXPECT_EQ(overall->GetFloorRequestId(), 9);
    EXPECT_EQ(overall->GetAttributeTypes(), (std::vector<int>{5, 9}));
    EXPECT_EQ(overall->Get<bfcp::StatusInfoAttribute>(9)->GetValue(), "overall");
}

// Looks among the sub-attributes of one group, where bfcp_msg_attr looks among the top-level
// attributes of a message.
const bfcp_attr* Sub(const bfcp_attr* a, bfcp_attrib type) {
    return bfcp_attr_subattr(a, type);
}

// The mirror of ExpectOurs for a message libre has decoded. The value sits in the union v, whose
// valid member depends on the attribute type, so each line must read the member belonging to the
// type it asked for. A group keeps its own ID in v and its sub-attributes in a separate list.
void ExpectLibre(const bfcp_msg* m, int prim) {
    EXPECT_EQ(m->ver, 1);
    EXPECT_EQ(static_cast<int>(m->prim), prim);
    EXPECT_EQ(m->confid, 0x01020304u);
    EXPECT_EQ(m->tid, 0xABCD);
    EXPECT_EQ(m->userid, 2);
    // Counts top-level attributes only, since nested ones hang from their group's own list.
    // Together with the lookups below, 18 leaves no room for an extra one.
    EXPECT_EQ(list_count(&m->attrl), 18u);
    // Streams the type number into the failure text, which tells which attribute is missing.
    const auto attr = [&](bfcp_attrib type) {
        const bfcp_attr* a = bfcp_msg_attr(m, type);
        EXPECT_NE(a, nullptr) << type;
        return a;
    };
    EXPECT_EQ(attr(BFCP_BENEFICIARY_ID)->v.beneficiaryid, 0x1234);
    EXPECT_TRUE(attr(BFCP_FLOOR_ID)->mand);
    EXPECT_EQ(attr(BFCP_FLOOR_ID)->v.floorid, 7);
    EXPECT_FALSE(attr(BFCP_FLOOR_REQUEST_ID)->mand);
    EXPECT_EQ(attr(BFCP_FLOOR_REQUEST_ID)->v.floorreqid, 9);
    EXPECT_EQ(attr(BFCP_PRIORITY)->v.priority, BFCP_PRIO_HIGH);
    EXPECT_EQ(attr(BFCP_REQUEST_STATUS)->v.reqstatus.status, BFCP_GRANTED);
    EXPECT_EQ(attr(BFCP_REQUEST_STATUS)->v.reqstatus.qpos, 2);
    const bfcp_errcode& error = attr(BFCP_ERROR_CODE)->v.errcode;
    EXPECT_EQ(error.code, BFCP_UNKNOWN_MAND_ATTR);
    // Fatal so that details[0] is read only when that octet exists. The counts of the two
    // supported lists below guard their array reads in the same way.
    ASSERT_EQ(error.len, 1u);
    // libre keeps the details as raw octets, so the type still appears shifted, as 80, while
    // GetUnknownTypes on our side yields 40.
    EXPECT_EQ(error.details[0], 40 << 1);
    EXPECT_STREQ(attr(BFCP_ERROR_INFO)->v.errinfo, "error info");
    EXPECT_STREQ(attr(BFCP_PART_PROV_INFO)->v.partprovinfo, "provided");
    EXPECT_STREQ(attr(BFCP_STATUS_INFO)->v.statusinfo, "status");
    const bfcp_supattr& sa = attr(BFCP_SUPPORTED_ATTRS)->v.supattr;
    ASSERT_EQ(sa.attrc, 3u);
    EXPECT_EQ(sa.attrv[0], BFCP_FLOOR_ID);
    EXPECT_EQ(sa.attrv[2], BFCP_OVERALL_REQ_STATUS);
    const bfcp_supprim& sp = attr(BFCP_SUPPORTED_PRIMS)->v.supprim;
    ASSERT_EQ(sp.primc, 3u);
    EXPECT_EQ(sp.primv[1], BFCP_HELLO);
    EXPECT_STREQ(attr(BFCP_USER_DISP_NAME)->v.userdname, "Alice");
    EXPECT_STREQ(attr(BFCP_USER_URI)->v.useruri, "sip:alice@example.org");
    const bfcp_attr* beneficiaryInfo = attr(BFCP_BENEFICIARY_INFO);
    EXPECT_EQ(beneficiaryInfo->v.beneficiaryid, 5);
    EXPECT_STREQ(Sub(beneficiaryInfo, BFCP_USER_DISP_NAME)->v.userdname, "Bob");
    const bfcp_attr* info = attr(BFCP_FLOOR_REQ_INFO);
    EXPECT_EQ(info->v.floorreqid, 9);
    EXPECT_EQ(Sub(info, BFCP_FLOOR_REQ_STATUS)->v.floorid, 7);
    const bfcp_attr* by = attr(BFCP_REQUESTED_BY_INFO);
    EXPECT_EQ(by->v.reqbyid, 3);
    EXPECT_STREQ(Sub(by, BFCP_USER_URI)->v.useruri, "sip:carol@example.org");
    const bfcp_attr* floorStatus = attr(BFCP_FLOOR_REQ_STATUS);
    EXPECT_EQ(floorStatus->v.floorid, 7);
    EXPECT_EQ(Sub(floorStatus, BFCP_REQUEST_STATUS)->v.reqstatus.status, BFCP_PENDING);
    const bfcp_attr* overall = attr(BFCP_OVERALL_REQ_STATUS);
    EXPECT_EQ(overall->v.floorreqid, 9);
    EXPECT_EQ(Sub(overall, BFCP_REQUEST_STATUS)->v.reqstatus.qpos, 2);
    EXPECT_STREQ(Sub(overall, BFCP_STATUS_INFO)->v.statusinfo, "overall");
}

// The parameter is the primitive number. The attributes stay the same for each primitive, so the
// tests exercise the codecs and not which attributes a primitive may carry.
class BfcpLibre : public ::testing::TestWithParam<int> {};

TEST_P(BfcpLibre, LibreEncodedParsesHere) {
    const int prim = GetParam();
    Mbuf mb = LibreEncode(prim);
    bfcp::BfcpMessage m;
    // end is an offset from buf, and encoding started at offset 0, so it equals the number of
    // octets written.
    m.Parse(bfcp::NetMessage(mb->buf, mb->end));
    ExpectOurs(m, prim);
}

TEST_P(BfcpLibre, ComposedHereDecodesInLibre) {
    const int prim = GetParam();
    auto composed = OurMessage(prim).Compose();
    ASSERT_TRUE(composed);
    Msg msg = LibreDecode(*composed);
    ASSERT_TRUE(msg);
    ExpectLibre(msg.get(), prim);
    // And the octets are libre's own encoding of the same message.
    Mbuf theirs = LibreEncode(prim);
    // Decoding alone could miss differences a decoder skips, such as padding: "Alice" needs 2 + 5
    // = 7 octets and is padded to 8. The strings are built with explicit lengths because the data
    // contains zero octets, which would otherwise end them early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(theirs->buf), theirs->end),
              std::string(reinterpret_cast<const char*>(composed->data()), composed->size()));
}

// Renders octets as text so that a failed comparison prints something readable. 0x1F becomes "1F",
// from the upper four bits and then the lower four.
std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        // The space goes before each octet except the first, so there is none at the end and empty
        // input gives an empty string.
        hex += i ? " " : "";
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

// The attributes as "TYPE=VALUE" (IDs; STATUS/QPOS for REQUEST-STATUS),
// groups with their attributes in braces, in order.
std::string Shape(const bfcp::AttributeContainer& attributes) {
    std::string out;
    for (const auto& a : attributes.GetAttributes()) {
        // The comma depends on this level's own string being empty. Each recursive call starts
        // afresh, so a group's first attribute gets no comma after the brace.
        out += (out.empty() ? "" : ",") + std::to_string(a->GetType()) + "=";
        if (auto id = std::dynamic_pointer_cast<bfcp::FloorIdAttribute>(a)) {
            out += std::to_string(id->GetFloorId());
        } else if (auto status = std::dynamic_pointer_cast<bfcp::RequestStatusAttribute>(a)) {
            out += std::to_string(status->GetRequestStatus()) + "/" +
                   std::to_string(status->GetQueuePosition());
        } else if (auto group = std::dynamic_pointer_cast<bfcp::GroupedAttribute>(a)) {
            out += std::to_string(group->GetId());
            // A group without attributes shows only its ID, as in "17=1". The overload for libre's
            // list follows the same rule, because the test compares both results with one string.
            if (group->GetAttributeCount() != 0) {
                out += "{" + Shape(*group) + "}";
            }
        }
    }
    return out;
}

// The same notation for libre's decoded list, written separately so that the two decoders can be
// compared through text despite their unrelated types.
std::string Shape(const list* attributes) {
    std::string out;
    for (const le* e = list_head(attributes); e; e = e->next) {
        const auto* a = static_cast<const bfcp_attr*>(e->data);
        out += (out.empty() ? "" : ",") + std::to_string(a->type) + "=";
        if (a->type == BFCP_REQUEST_STATUS) {
            out +=
                std::to_string(a->v.reqstatus.status) + "/" + std::to_string(a->v.reqstatus.qpos);
        } else {
            // u16 overlays the 16-bit ID members of the union, so one read serves FLOOR-ID and the
            // groups alike. It has meaning only for attributes whose value is such an ID, which is
            // why REQUEST-STATUS is handled first and text attributes should not be passed in.
            out += std::to_string(a->v.u16);
            if (!list_isempty(&a->attrl)) {
                out += "{" + Shape(&a->attrl) + "}";
            }
        }
    }
    return out;
}

// Several attributes of one type, at the top level and in a group: three
// FLOOR-IDs and two FLOOR-REQUEST-INFORMATION groups, the first holding two
// FLOOR-REQUEST-STATUS.
TEST(BfcpLibreRepeated, SeveralAttributesOfOneTypeRoundTripBothWays) {
    static const uint16_t floors[] = {1, 2, 3};
    static const uint16_t firstRequest = 7, secondRequest = 8;
    static const bfcp_reqstatus granted = {BFCP_GRANTED, 0};
    static const bfcp_reqstatus pending = {BFCP_PENDING, 1};
    Mbuf theirs(mbuf_alloc(256));
    // The 5 before the first attribute counts three FLOOR-IDs and two groups. Nesting is depth
    // first: the first group announces 3 sub-attributes, the first of them announces 1 of its own,
    // and only after that REQUEST-STATUS do the group's two FLOOR-REQUEST-STATUS follow.
    ASSERT_EQ(bfcp_msg_encode(
                  theirs.get(), 1, false, BFCP_FLOOR_STATUS, 0x01020304, 5, 2, 5, BFCP_FLOOR_ID | M,
                  0, &floors[0], BFCP_FLOOR_ID | M, 0, &floors[1], BFCP_FLOOR_ID | M, 0, &floors[2],
                  BFCP_FLOOR_REQ_INFO | M, 3, &firstRequest, BFCP_OVERALL_REQ_STATUS | M, 1,
                  &firstRequest, BFCP_REQUEST_STATUS | M, 0, &granted, BFCP_FLOOR_REQ_STATUS | M, 0,
                  &floors[0], BFCP_FLOOR_REQ_STATUS | M, 0, &floors[1], BFCP_FLOOR_REQ_INFO | M, 2,
                  &secondRequest, BFCP_OVERALL_REQ_STATUS | M, 1, &secondRequest,
                  BFCP_REQUEST_STATUS | M, 0, &pending, BFCP_FLOOR_REQ_STATUS | M, 0, &floors[2]),
              0);
    // Read "15=7{18=7{5=3/0},17=1,17=2}" as a type 15 group for request 7, holding the overall
    // status (granted, queue position 0) and the statuses of floors 1 and 2.
    const std::string shape = "2=1,2=2,2=3,15=7{18=7{5=3/0},17=1,17=2},15=8{18=8{5=1/1},17=3}";
    const std::string wire =
        "20 08 00 0C 01 02 03 04 00 05 00 02 "
        "05 04 00 01 05 04 00 02 05 04 00 03 "
        "1F 14 00 07 25 08 00 07 0B 04 03 00 23 04 00 01 23 04 00 02 "
        "1F 10 00 08 25 08 00 08 0B 04 01 01 23 04 00 03";
    // Fatal, since the rest of the test measures our codec against this string. If libre's octets
    // differ from it, later failures would say nothing about our side.
    ASSERT_EQ(Hex(theirs->buf, theirs->end), wire);

    // Parsed here, every attribute is kept in order; composed again, the
    // octets are libre's.
    bfcp::BfcpMessage ours;
    ours.Parse(bfcp::NetMessage(theirs->buf, theirs->end));
    EXPECT_EQ(Shape(ours), shape);
    // GetAll returns each attribute of the type, while Get on the next line returns the first of
    // them, floor 1.
    EXPECT_EQ(ours.GetAll<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID).size(), 3u);
    EXPECT_EQ(ours.Get<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID)->GetFloorId(), 1);
    auto composed = ours.Compose();
    ASSERT_TRUE(composed);
    EXPECT_EQ(Hex(composed->data(), composed->size()), wire);

    // libre decodes what we composed to the same attributes.
    Msg decoded = LibreDecode(*composed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->prim, BFCP_FLOOR_STATUS);
    EXPECT_EQ(Shape(&decoded->attrl), shape);
}

// The upper bound of Range is exclusive, so the primitives run from 1 to 13. Adding a primitive
// means raising the 14.
INSTANTIATE_TEST_SUITE_P(Primitives, BfcpLibre, ::testing::Range(1, 14), [](const auto& info) {
    std::string name = bfcp::PrimitiveName(info.param);
    for (char& c : name) {
        // gtest accepts only letters, digits and underscores in the names of parameterized tests,
        // and they must be unique within the suite, so hyphens in primitive names are replaced.
        if (c == '-') {
            c = '_';
        }
    }
    return name;
});

}  // namespace

#endif
