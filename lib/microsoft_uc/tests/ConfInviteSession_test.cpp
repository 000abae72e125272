// The invitation document we write, the focus addresses an invitation may
// name, and an accepted invitation's dialog on the test clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConfServiceTestSupport.h"
#include "FakeEndpointInfo.h"
#include "ServersTestSupport.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

// The whole document is compared as one string, so the empty line before the root, the CRLF
// endings, the four-space indent and the empty subject element are all fixed by this test. A
// single changed space on the wire makes it fail.
TEST(ConfInviteSession, WritesTheInvitationWithoutDeclarationIndentedByFourSpaces) {
    zor::sip::test::FakeEndpointInfo endpoint;
    ConfInviteSession session("call-1", &endpoint);
    // The conversation id holds XML special characters on purpose: "c&<1>" must come out as
    // "c&amp;&lt;1&gt;", since written raw it would break the document for the reader.
    EXPECT_EQ(session.ConstructXMLInvite("sip:alice@example.com;gruu;opaque=app:conf:focus:id:A1",
                                         "c&<1>"),
              "\r\n<Conferencing version=\"2.0\">\r\n"
              "    <focus-uri>sip:alice@example.com;gruu;opaque=app:conf:focus:id:A1</focus-uri>\r\n"
              "    <conversation-id>c&amp;&lt;1&gt;</conversation-id>\r\n"
              "    <subject/>\r\n"
              "    <audio available=\"true\"/>\r\n"
              "    <video available=\"true\"/>\r\n"
              "</Conferencing>\r\n");
    // Switching video off keeps the element and only changes its attribute to "false"; audio stays
    // "true". The same session writes both documents, so the setting must be taken up when the
    // document is written.
    session.SetVideoAvailable(false);
    const std::string body = session.ConstructXMLInvite("sip:f@example.com", "c");
    // Only the three neighbouring lines are searched for here, as the rest of the layout is
    // already fixed above. The document is printed on failure because a failed find shows nothing
    // of the text.
    EXPECT_NE(body.find("    <subject/>\r\n    <audio available=\"true\"/>\r\n"
                        "    <video available=\"false\"/>\r\n"),
              std::string::npos)
        << body;
}

// A focus counts as inside when its scheme is sip or sips, in either case, and its host is the
// domain itself or ends in a dot followed by the domain. User part, port and parameters play no
// role in the decision.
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

// No invitation has come in, so the session is Idle and there is nothing to accept or refuse.
// Accept can report this only through the handlers, while Refuse also returns false.
TEST(ConfInviteSession, WrongStateOperationsRaiseErrorAndChangeNothing) {
    struct Errors : ProtoEventHandlerDefaultImpl {
        void OnError(long code) override { codes.push_back(code); }
        void OnStateChanged() override { ++changes; }
        std::vector<long> codes;
        int changes = 0;
    } errors;
    zor::sip::test::FakeEndpointInfo endpoint;
    ConfInviteSession session("call-2", &endpoint);
    // The handler is passed as a plain pointer to a local variable. It is declared before the
    // session, so it outlives it, and it is taken out again at the end of the test.
    session.AddHandler(&errors);
    session.Accept();
    EXPECT_FALSE(session.Refuse(SipStatusCode(603)));
    // One 10002 comes from Accept and one from Refuse. The extra parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ(errors.codes, (std::vector<long>{10002, 10002}));
    EXPECT_EQ(errors.changes, 0);
    EXPECT_EQ(session.GetState(), ConfInviteSession::Idle);
    session.RemoveHandler(&errors);
}

// A call error in the table raises its engine error code; every other one
// raises nothing.
TEST(ConfInviteSession, CallErrorsRaiseTheirEngineCodes) {
    struct Codes : ProtoEventHandlerDefaultImpl {
        void OnError(long code) override { codes.push_back(code); }
        std::vector<long> codes;
    } errors;
    zor::sip::test::FakeEndpointInfo endpoint;
    ConfInviteSession session("call-3", &endpoint);
    session.AddHandler(&errors);
    // The table runs from 0 to 33 without a gap, plus 40, so a new or moved mapping shows up here.
    // Errors 6 and 8 share the code 20004, so the error cannot be told back from the code.
    const struct {
        int error;
        // Zero cannot stand for silence, because call error 0 does raise the code 0.
        long code;  // -1: nothing raised
    } cases[] = {
        {0, 0},      {1, 10000},  {2, 10002},  {3, 20000},  {4, 20001},  {5, 20003},
        {6, 20004},  {7, -1},     {8, 20004},  {9, 20002},  {10, 20006}, {11, 20016},
        {12, -1},    {13, -1},    {14, -1},    {15, -1},    {16, -1},    {17, -1},
        {18, -1},    {19, -1},    {20, -1},    {21, 20026}, {22, -1},    {23, -1},
        {24, 40002}, {25, -1},    {26, 80009}, {27, 80011}, {28, 80012}, {29, 80013},
        {30, 80014}, {31, 80015}, {32, 80016}, {33, -1},    {40, -1},
    };
    for (const auto& c : cases) {
        // The handler collects codes across calls, so without this each case would also see the
        // codes of the ones before it.
        errors.codes.clear();
        session.onError(static_cast<zor::sip::Call::Error>(c.error));
        // Comparing the whole vector checks the number of events as well: a negative code expects
        // an empty list, any other exactly one entry, so a code raised twice fails.
        EXPECT_EQ(errors.codes, c.code < 0 ? std::vector<long>{} : std::vector<long>{c.code})
            << "call error " << c.error;
    }
    // Call errors are only passed on as events; even after the whole table the idle session has
    // not moved to another state.
    EXPECT_EQ(session.GetState(), ConfInviteSession::Idle);
    session.RemoveHandler(&errors);
}

}  // namespace
}  // namespace zor::msproto

namespace zor::msproto {
namespace {

// The root's own name does not matter: "Conferencing", "a:x" and "r" are all read. Only its direct
// children count, matched by the name without prefix.
TEST(InvitationDocument, ReadsTheRootsChildrenByLocalNameInAnyNamespace) {
    struct Case {
        const char* name;
        const char* text;
        bool read;
        const char* focus;
        const char* conversation;
        bool audio, video, im;
    };
    // In the third case the focus goes from "one" to "two", and the empty element after it does
    // not clear it. Audio is set by the first element and not taken back by the later "false", and
    // "TRUE" does not set video, as only the lower-case word counts.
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
        // A new document for each case, so that no text or flag of an earlier case can show up in
        // this one.
        InvitationDocument document;
        // The return value tells text that is not XML from XML that holds nothing of interest: the
        // nested case gives true with empty fields, the last two give false, and their fields are
        // empty as well.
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

namespace zor::msproto {
namespace {

// An accepted invitation from the peer, on the test clock.
class ConfInviteSessionAccepted : public test::InviteServerFixture {
protected:
    // Brings each test to an accepted invitation that has no ACK yet. The base is set up first,
    // then the service gets its handler, and only then is the INVITE routed, as it would otherwise
    // find nobody to take it.
    void SetUp() override {
        InviteServerFixture::SetUp();
        Serve([this](const zor::sip::Hop& hop, zor::sip::SipInviteService& service,
                     const std::shared_ptr<SipRequest>& request) {
            return m_control.OnInvite(hop, service, request);
        });
        zor::sip::test::PeerRequest invite;
        invite.contentType = "application/ms-conf-invite+xml";
        invite.body =
            "<Conferencing version=\"2.0\"><focus-uri>sip:alice@example.com;gruu;opaque=app:conf:"
            "focus:id:9</focus-uri><conversation-id>conv-9</conversation-id></Conferencing>";
        // Route names the part that took the request: "server" for this INVITE outside a dialog,
        // and in the tests below "transaction" for the ACK and "dialog" for later requests. A
        // failed assertion in SetUp also keeps the test body from running.
        ASSERT_EQ(Route(invite), "server");
        ASSERT_TRUE(OnLoop([&] { return m_control.ringing != nullptr; }));
        // The session is used inside OnLoop, like the reads of m_control in the tests, so that the
        // test thread does not touch it while the loop is working on it.
        OnLoop([&] { m_control.ringing->Accept(); });
        const auto ok = LastResponse();
        ASSERT_TRUE(ok);
        ASSERT_EQ(ok->GetStatus().GetCode(), 200);
        // Our side chose this tag in its 200. The peer has to repeat it in later requests, since a
        // dialog is found by its Call-ID and both tags.
        m_toTag = ToTag(*ok);
    }
    void Release() override { m_control.Release(); }

    // A request of the peer in the invitation's dialog.
    zor::sip::test::PeerRequest InDialog(const std::string& method, unsigned cseq) const {
        zor::sip::test::PeerRequest request;
        request.method = method;
        request.toTag = m_toTag;
        request.cseq = cseq;
        // The branch starts with the cookie that SIP prescribes, and method and number make it
        // unique: INFO with 2 gives "z9hG4bKINFO2". A repeated branch would look like a
        // retransmission of the earlier request.
        request.branch = "z9hG4bK" + method + std::to_string(cseq);
        return request;
    }
    // Hands out a copy taken on the loop, so the comparison in the test works on a list that no
    // longer changes.
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_control.events; });
    }

    test::NotingConfControl m_control;
    std::string m_toTag;
};

// Without the ACK the dialog ends when the 2xx gives up waiting (64 * T1).
TEST_F(ConfInviteSessionAccepted, AnAcceptWithoutAckEndsInFinishedWithError20006) {
    // With the usual T1 of 500 ms the wait is 64 * 500 = 32000 ms. The check at 31000 lies just
    // before its end, the one at 33000 just after it.
    RunForMs(31000);
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 2"}));
    RunForMs(2000);
    // The order matters: the state changes before the error is raised, so a handler that hears
    // 20006 already finds the session finished.
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 2", "state 5", "error 20006"}));
    OnLoop([&] { EXPECT_EQ(m_control.ringing->GetState(), ConfInviteSession::Finished); });
}

// In the confirmed dialog an INFO is answered by its body and the CSTA
// setting (a CSTA one after its 100, as nothing here takes it), an OPTIONS
// with 488; the state stays and the handlers hear
// nothing of it.
TEST_F(ConfInviteSessionAccepted, InfoAndOptionsInTheDialogAreAnsweredByTheSession) {
    // The ACK confirms the 200 and brings "state 4". It carries the number of the INVITE, and
    // without it the dialog would run into the timeout of the test above.
    zor::sip::test::PeerRequest ack = InDialog("ACK", 1);
    ack.branch = "z9hG4bKack";
    ASSERT_EQ(Route(ack), "transaction");
    ASSERT_EQ(Events(), (std::vector<std::string>{"ringing", "state 2", "state 4"}));
    struct Case {
        const char* name;
        const char* method;
        const char* type;
        const char* body;
        bool csta;
        int code;
    };
    // Both CSTA rows expect 415, so the setting does not change the final answer. Only an INFO
    // without a body gets a 200.
    const Case cases[] = {
        {"info without body", "INFO", "", "", false, 200},
        {"csta info, csta disabled", "INFO", "application/csta+xml", "<MonitorStart/>", false, 415},
        {"csta info, csta enabled", "INFO", "application/csta+xml", "<MonitorStart/>", true, 415},
        {"c3p info", "INFO", "application/cccp+xml", "<request/>", true, 415},
        {"options", "OPTIONS", "", "", false, 488},
    };
    // The numbers go on after the INVITE's 1 and rise from 2 to 6 over the five cases, because a
    // dialog expects each new request to carry a higher number than the last.
    unsigned cseq = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endpoint.cstaEnabled = c.csta;
        zor::sip::test::PeerRequest request = InDialog(c.method, cseq++);
        request.contentType = c.type;
        request.body = c.body;
        EXPECT_EQ(Route(request), "dialog");
        const auto answer = LastResponse();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->GetStatus().GetCode(), c.code);
    }
    // The full list is the same as before the loop, which shows that none of the five requests
    // raised an event.
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 2", "state 4"}));
    OnLoop([&] { EXPECT_EQ(m_control.ringing->GetState(), ConfInviteSession::Established); });
}

}  // namespace
}  // namespace zor::msproto
