// The invitation document we write and the focus addresses an invitation
// may name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/sip/SipStatusCode.h"

#include "FakeEndpointInfo.h"
#include "zor/msproto/ConfInviteSession.h"

namespace zor::msproto {
namespace {

TEST(ConfInviteSession, WritesTheInvitationWithoutDeclarationIndentedByFourSpaces) {
    zor::sip::test::FakeEndpointInfo endpoint;
    ConfInviteSession session("call-1", &endpoint);
    EXPECT_EQ(session.ConstructXMLInvite("sip:alice@example.com;gruu;opaque=app:conf:focus:id:A1",
                                         "c&<1>"),
              "\r\n<Conferencing version=\"2.0\">\r\n"
              "    <focus-uri>sip:alice@example.com;gruu;opaque=app:conf:focus:id:A1</focus-uri>\r\n"
              "    <conversation-id>c&amp;&lt;1&gt;</conversation-id>\r\n"
              "    <subject/>\r\n"
              "    <audio available=\"true\"/>\r\n"
              "    <video available=\"true\"/>\r\n"
              "</Conferencing>\r\n");
    session.SetVideoAvailable(false);
    const std::string body = session.ConstructXMLInvite("sip:f@example.com", "c");
    EXPECT_NE(body.find("    <subject/>\r\n    <audio available=\"true\"/>\r\n"
                        "    <video available=\"false\"/>\r\n"),
              std::string::npos)
        << body;
}

TEST(ConfInviteSession, FollowsOnlySipFocusesInsideTheRegistrationsDomain) {
    struct Case {
        const char* uri;
        const char* domain;
        bool inside;
    };
    const Case cases[] = {
        {"sip:alice@example.com;gruu;opaque=app:conf:focus:id:1", "example.com", true},
        {"SIPS:alice@Pool.EXAMPLE.com:5061;transport=tls", "example.com", true},
        {"sip:example.com", "example.com", true},
        {"sip:alice@evil-example.com", "example.com", false},
        {"sip:alice@example.com.evil.net", "example.com", false},
        {"sip:example.com@evil.net", "example.com", false},
        {"tel:+15551234", "example.com", false},
        {"https://example.com/focus", "example.com", false},
        {"sip:alice@example.com", "", false},
        {"", "example.com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConfInviteSession::FocusInDomain(c.uri, c.domain), c.inside)
            << c.uri << " in " << c.domain;
    }
}

TEST(ConfInviteSession, WrongStateOperationsRaiseErrorAndChangeNothing) {
    struct Errors : ProtoEventHandlerDefaultImpl {
        void OnError(long code) override { codes.push_back(code); }
        void OnStateChanged() override { ++changes; }
        std::vector<long> codes;
        int changes = 0;
    } errors;
    zor::sip::test::FakeEndpointInfo endpoint;
    ConfInviteSession session("call-2", &endpoint);
    session.AddHandler(&errors);
    session.Accept();
    EXPECT_FALSE(session.Refuse(SipStatusCode(603)));
    EXPECT_EQ(errors.codes, (std::vector<long>{10002, 10002}));
    EXPECT_EQ(errors.changes, 0);
    EXPECT_EQ(session.GetState(), ConfInviteSession::Idle);
    session.RemoveHandler(&errors);
}

}  // namespace
}  // namespace zor::msproto
