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

namespace zor::msproto {
namespace {

TEST(InvitationDocument, ReadsTheRootsChildrenByLocalNameInAnyNamespace) {
    struct Case {
        const char* name;
        const char* text;
        bool read;
        const char* focus;
        const char* conversation;
        bool audio, video, im;
    };
    const Case cases[] = {
        {"plain",
         "<Conferencing version=\"2.0\"><focus-uri>sip:f@example.com</focus-uri>"
         "<conversation-id>c1</conversation-id><audio available=\"true\"/>"
         "<video available=\"true\"/><im available=\"false\"/></Conferencing>",
         true, "sip:f@example.com", "c1", true, true, false},
        {"prefixed", "<a:x xmlns:a=\"urn:a\"><a:focus-uri>sip:g@example.com</a:focus-uri>"
                     "<a:im available=\"true\"/></a:x>",
         true, "sip:g@example.com", "", false, false, true},
        {"last text wins, flags stay set",
         "<r><focus-uri>one</focus-uri><focus-uri>two</focus-uri><focus-uri/>"
         "<audio available=\"true\"/><audio available=\"false\"/><video available=\"TRUE\"/></r>",
         true, "two", "", true, false, false},
        {"nested elements are not read", "<r><x><focus-uri>deep</focus-uri></x></r>", true, "", "",
         false, false, false},
        {"not XML", "focus-uri=sip:f@example.com", false, "", "", false, false, false},
        {"empty", "", false, "", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvitationDocument document;
        EXPECT_EQ(ReadInvitationDocument(c.text, document), c.read);
        EXPECT_EQ(document.focusUri, c.focus);
        EXPECT_EQ(document.conversationId, c.conversation);
        EXPECT_EQ(document.audio, c.audio);
        EXPECT_EQ(document.video, c.video);
        EXPECT_EQ(document.im, c.im);
    }
}

}  // namespace
}  // namespace zor::msproto
