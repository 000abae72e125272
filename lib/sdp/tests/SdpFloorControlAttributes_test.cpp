#include "zor/sip/SdpFloorControlAttributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SdpAttributeTesting.h"
#include "zor/sip/SdpScanner.h"

using namespace zor::sip;
using zor::sip::test::AttributeCase;
using zor::sip::test::MatchAs;
using zor::sip::test::Printed;

namespace {

class SdpFloorControlLines : public testing::TestWithParam<AttributeCase> {};

TEST_P(SdpFloorControlLines, ReadAndPrintBack) {
    zor::sip::test::CheckCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpFloorControlLines,
    testing::Values(
        AttributeCase{"floorctrl:c-s", SdpAttribute::FLOOR_CTRL, nullptr},
        AttributeCase{"floorctrl:c-only", SdpAttribute::FLOOR_CTRL, nullptr},
        AttributeCase{"floorctrl:s-only", SdpAttribute::FLOOR_CTRL, nullptr},
        AttributeCase{"floorctrl:c-onward", SdpAttribute::FLOOR_CTRL, "a=floorctrl:c-only\r\n"},
        AttributeCase{"floorctrl:server", SdpAttribute::FLOOR_CTRL, ""},
        AttributeCase{"floorctrl:c-s-x", SdpAttribute::FLOOR_CTRL, ""},
        // RFC 4583 allows a role list; it fits no role pattern.
        AttributeCase{"floorctrl:c-only s-only", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"confid:4321", SdpAttribute::CONF_ID, nullptr},
        AttributeCase{"confid:4294967295", SdpAttribute::CONF_ID, nullptr},
        // Numbers beyond 32 bits drop the line.
        AttributeCase{"confid:4294967296", -1, nullptr},
        AttributeCase{"userid:4294967295", SdpAttribute::USER_ID, nullptr},
        AttributeCase{"userid:99999999999999999999", -1, nullptr},
        AttributeCase{"floorid:-2147483648", SdpAttribute::FLOOR_ID, nullptr},
        AttributeCase{"floorid:2147483647 m-stream:10", SdpAttribute::FLOOR_ID, nullptr},
        AttributeCase{"floorid:2147483648", -1, nullptr},
        AttributeCase{"floorid:-2147483649 m-stream:10", -1, nullptr},
        AttributeCase{"floorid:5-99999999999", SdpAttribute::FLOOR_ID, "a=floorid:5\r\n"},
        AttributeCase{"confid:abc", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"userid:1234", SdpAttribute::USER_ID, nullptr},
        AttributeCase{"floorid:2 m-stream:10", SdpAttribute::FLOOR_ID, nullptr},
        AttributeCase{"floorid:2", SdpAttribute::FLOOR_ID, nullptr},
        AttributeCase{"floorid:-7", SdpAttribute::FLOOR_ID, nullptr},
        AttributeCase{"floorid:5-3", SdpAttribute::FLOOR_ID, "a=floorid:5\r\n"},
        AttributeCase{"floorid:-", SdpAttribute::FLOOR_ID, "a=floorid:0\r\n"},
        AttributeCase{"floorid:--4", SdpAttribute::FLOOR_ID, "a=floorid:0\r\n"},
        // RFC 8856 names the parameter mstrm.
        AttributeCase{"floorid:2 mstrm:10", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"floorid:2 m-stream:10 11", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"label:10", SdpAttribute::LABEL, nullptr},
        AttributeCase{"label:main/video+1-a", SdpAttribute::LABEL, nullptr},
        AttributeCase{"label:a_b", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-applicationsharing-session-id:8f7e-11aa",
                      SdpAttribute::APPSHARING_SESSION_ID, nullptr},
        AttributeCase{"x-applicationsharing-session-id:a_b", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-applicationsharing-role:viewer", SdpAttribute::APPSHARING_ROLE, nullptr},
        AttributeCase{"x-applicationsharing-role:sharer", SdpAttribute::APPSHARING_ROLE, nullptr},
        AttributeCase{"x-applicationsharing-role:owner", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"x-applicationsharing-media-type:rdp", SdpAttribute::APPSHARING_MEDIA_TYPE,
                      nullptr},
        AttributeCase{"x-applicationsharing-media-type:", SdpAttribute::APPSHARING_MEDIA_TYPE,
                      nullptr},
        AttributeCase{"x-applicationsharing-media-type:vnc", SdpAttribute::STRING_VALUE, nullptr}));

TEST(SdpFloorControlAttributes, Values) {
    auto ctrl = MatchAs<SdpFloorCtrl>("floorctrl:c-s");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->GetRole(), SdpFloorCtrl::C_S);
    auto onward = MatchAs<SdpFloorCtrl>("floorctrl:c-onward");
    ASSERT_NE(onward, nullptr);
    EXPECT_EQ(onward->GetRole(), SdpFloorCtrl::C_ONLY);
    auto server = MatchAs<SdpFloorCtrl>("floorctrl:server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetRole(), SdpFloorCtrl::NONE);

    auto floor = MatchAs<SdpFloorId>("floorid:2 m-stream:10");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->GetFloorId(), 2);
    EXPECT_EQ(floor->GetMediaStreamLabel(), "10");
    auto negative = MatchAs<SdpFloorId>("floorid:-2147483648");
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->GetFloorId(), -2147483647 - 1);

    auto conf = MatchAs<SdpConfId>("confid:4321");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->GetConfId(), 4321u);
    auto user = MatchAs<SdpUserId>("userid:1234");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetUserId(), 1234u);
    auto label = MatchAs<SdpLabel>("label:12");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetValue(), "12");

    auto media = MatchAs<SdpAppSharingMediaType>("x-applicationsharing-media-type:rdp");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->GetMediaType(), SdpAppSharingMediaType::RDP);
    auto empty = MatchAs<SdpAppSharingMediaType>("x-applicationsharing-media-type:");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetMediaType(), SdpAppSharingMediaType::EMPTY);
    auto role = MatchAs<SdpAppSharingRole>("x-applicationsharing-role:viewer");
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->GetRole(), SdpAppSharingRole::VIEWER);
    auto session = MatchAs<SdpAppSharingSessionID>("x-applicationsharing-session-id:abc-1");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetValue(), "abc-1");
}

TEST(SdpFloorControlAttributes, ValuesOutsideTheTablesPrintNothing) {
    EXPECT_EQ(Printed(SdpFloorCtrl(SdpFloorCtrl::NONE)), "");
    EXPECT_EQ(Printed(SdpFloorCtrl(4)), "");
    EXPECT_EQ(Printed(SdpAppSharingRole(2)), "");
    EXPECT_EQ(Printed(SdpAppSharingRole(-1)), "");
    EXPECT_EQ(Printed(SdpAppSharingMediaType(2)), "");
    EXPECT_EQ(Printed(SdpFloorId(3, "")), "a=floorid:3\r\n");
    EXPECT_EQ(Printed(SdpLabel("7")), "a=label:7\r\n");
}

// RFC 4583 section 10: the media descriptions of the example offer.
TEST(SdpFloorControlAttributes, Rfc4583Example) {
    const std::string body =
        "m=application 50000 TCP/TLS/BFCP *\r\n"
        "a=setup:passive\r\n"
        "a=connection:new\r\n"
        "a=fingerprint:SHA-1 4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB\r\n"
        "a=floorctrl:s-only\r\n"
        "a=confid:4321\r\n"
        "a=userid:1234\r\n"
        "a=floorid:1 m-stream:10\r\n"
        "a=floorid:2 m-stream:11\r\n"
        "m=audio 50002 RTP/AVP 0\r\n"
        "a=label:10\r\n"
        "m=video 50004 RTP/AVP 31\r\n"
        "a=label:11\r\n";
    SdpScanner scanner(body);
    SipStringPrinter printer;
    std::vector<int> types;
    while (scanner.MatchLine('m', "(.+)")) {
        printer << "m=" << scanner.Capture(0) << SipPrinter::EndOfLine();
        types.push_back(-1);
        while (std::unique_ptr<SdpAttribute> a{SdpAttribute::Match(scanner)}) {
            types.push_back(a->GetType());
            a->Print(printer);
        }
    }
    EXPECT_EQ(types, (std::vector<int>{-1, SdpAttribute::SETUP, SdpAttribute::CONNECTION,
                                       SdpAttribute::FINGERPRINT, SdpAttribute::FLOOR_CTRL,
                                       SdpAttribute::CONF_ID, SdpAttribute::USER_ID,
                                       SdpAttribute::FLOOR_ID, SdpAttribute::FLOOR_ID, -1,
                                       SdpAttribute::LABEL, -1, SdpAttribute::LABEL}));
    std::string expected = body;
    expected.replace(expected.find("SHA-1"), 5, "sha-1");
    EXPECT_EQ(printer.GetText(), expected);
}

}  // namespace
