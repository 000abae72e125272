// The call context: identifiers of a new context, the fixed header order of
// the requests it builds, the four kinds of matching, Accept, the server
// initialisation, copies for new dialogs, and the SDP sessions of one
// offer/answer exchange.

#include <gtest/gtest.h>

#include "UaFixture.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"

namespace zor::sip::test {
namespace {

class UaCallContext : public UaFixture {
protected:
    // A request of bob (the peer) inside the dialog of `context`.
    std::shared_ptr<SipRequest> PeerRequest(const std::string& method,
                                            const std::string& requestUri,
                                            const std::string& callId, const std::string& toTag,
                                            const std::string& fromTag,
                                            const std::string& from = "sip:bob@192.0.2.2",
                                            const std::string& to = "sip:alice@192.0.2.1") {
        return RequestFromWire(method + " " + requestUri +
                               " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bKp1\r\n"
                               "To: <" +
                               to + ">" + (toTag.empty() ? "" : ";tag=" + toTag) +
                               "\r\n"
                               "From: <" +
                               from + ">" + (fromTag.empty() ? "" : ";tag=" + fromTag) +
                               "\r\n"
                               "Call-ID: " +
                               callId +
                               "\r\n"
                               "CSeq: 1 " +
                               method +
                               "\r\n"
                               "Content-Length: 0\r\n\r\n");
    }
};

TEST_F(UaCallContext, NewContextIdentifiers) {
    struct Case {
        KDSIPCompatibilityMode mode;
        const char* callId;
        const char* conversation;
        const char* expectedCallId;
        const char* expectedConversation;
    };
    const Case cases[] = {
        {KDCM_Standard, "", "", "call-1", ""},
        {KDCM_Standard, "given", "", "given", ""},
        {KDCM_LyncServer, "", "", "call-1", "rand-1"},
        {KDCM_LyncServer, "given", "conv", "given", "conv"},
    };
    for (const Case& c : cases) {
        core.reset();
        core = std::make_unique<FakeUaCore>();
        endpoint.mode = c.mode;
        SipCallContext context(&endpoint, c.callId, MakeAddress("sip:alice@192.0.2.1"),
                               MakeContact("sip:alice@192.0.2.1"), MakeAddress("sip:bob@192.0.2.2"),
                               SipAddress(), nullptr, nullptr, c.conversation);
        EXPECT_EQ(context.callId, c.expectedCallId);
        EXPECT_EQ(context.conversationId, c.expectedConversation);
        EXPECT_EQ(context.local.tag, "tag-1");
        EXPECT_EQ(context.dialogState, CallDialogState::INITIAL);
    }
}

TEST_F(UaCallContext, RequestsCarryTheHeadersInTheFixedOrder) {
    auto context = MakeOutgoingContext();
    auto subject = std::make_shared<SipHdrSubject>();
    subject->m_sSubject = "hello";
    auto invite = context->CreateRequest(SipMethod::INVITE, SipCSeq(), {subject});
    EXPECT_EQ(HeaderNames(*invite),
              (std::vector<std::string>{"User-Agent", "Max-Forwards", "Allow", "Call-ID", "From",
                                        "CSeq", "Contact", "To", "Subject"}));
    auto info = context->CreateRequest(SipMethod::INFO, SipCSeq());
    EXPECT_EQ(HeaderNames(*info), (std::vector<std::string>{"User-Agent", "Max-Forwards", "Call-ID",
                                                            "From", "CSeq", "Contact", "To"}));
    EXPECT_EQ(HeaderValue(*invite, SipHeader::HDR_CSEQ), "1 INVITE");
    EXPECT_EQ(HeaderValue(*info, SipHeader::HDR_CSEQ), "2 INFO");
    EXPECT_EQ(HeaderValue(*invite, SipHeader::HDR_CALL_ID),
              HeaderValue(*info, SipHeader::HDR_CALL_ID));
    EXPECT_EQ(HeaderValue(*invite, SipHeader::HDR_FROM), "<sip:alice@192.0.2.1>;tag=tag-1");
    EXPECT_EQ(HeaderValue(*info, SipHeader::HDR_FROM), HeaderValue(*invite, SipHeader::HDR_FROM));
    EXPECT_EQ(HeaderValue(*invite, SipHeader::HDR_TO), "<sip:bob@192.0.2.2>");
}

// A digest challenge answered once, so that the context's requests carry
// credentials.
std::shared_ptr<SipAuthentication> ChallengedAuthentication(const std::shared_ptr<SipRequest>& r) {
    auto authentication = std::make_shared<SipAuthentication>();
    authentication->AddUserIdentity("sip:alice@192.0.2.1", "alice", "secret");
    auto challenge = ResponseTo(r, 401, "t1",
                                "WWW-Authenticate: Digest realm=\"192.0.2.1\", "
                                "nonce=\"abc\", algorithm=MD5, qop=\"auth\"\r\n");
    EXPECT_TRUE(authentication->OnAuthFailedResponse(challenge));
    return authentication;
}

TEST_F(UaCallContext, RegisterTakesNeitherToNorCredentialsFromTheContext) {
    auto context = MakeOutgoingContext();
    auto first = context->CreateRequest(SipMethod::INFO, SipCSeq());
    context->SetAuthentication(ChallengedAuthentication(first));
    context->remote.routeSet.push_back(std::make_shared<SipURL>(MakeUrl("sip:proxy.example;lr")));

    auto info = context->CreateRequest(SipMethod::INFO, SipCSeq());
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_AUTHORIZATION, info->m_Headers), 1U);
    EXPECT_EQ(HeaderNames(*info).back(), "Authorization") << "credentials come last";

    auto reg = context->CreateRequest(SipMethod::REGISTER, SipCSeq());
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_TO, reg->m_Headers), 0U);
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_AUTHORIZATION, reg->m_Headers), 0U);
    EXPECT_EQ(HeaderValues(*reg, SipHeader::HDR_ROUTE),
              std::vector<std::string>{"<sip:proxy.example;lr>"});
}

TEST_F(UaCallContext, InitialMatchWaitsForTheRemoteTag) {
    auto context = MakeOutgoingContext();
    const std::string id = context->callId;
    auto notify = PeerRequest("NOTIFY", "sip:alice@192.0.2.1:5070", id, "tag-1", "Rt1");
    EXPECT_TRUE(context->Match(notify, true));
    EXPECT_FALSE(context->Match(notify, false));

    context->remote.tag = "rt1";  // learned from a response, other letter case
    EXPECT_FALSE(context->Match(notify, true));
    EXPECT_TRUE(context->Match(notify, false));

    struct Case {
        const char* what;
        std::shared_ptr<SipRequest> request;
    };
    const Case refused[] = {
        {"other request URI", PeerRequest("NOTIFY", "sip:carol@192.0.2.1", id, "tag-1", "Rt1")},
        {"Call-ID in other case",
         PeerRequest("NOTIFY", "sip:alice@192.0.2.1:5070", "CALL-1", "tag-1", "Rt1")},
        {"other To tag", PeerRequest("NOTIFY", "sip:alice@192.0.2.1:5070", id, "tag-2", "Rt1")},
        {"other From address", PeerRequest("NOTIFY", "sip:alice@192.0.2.1:5070", id, "tag-1", "Rt1",
                                           "sip:mallory@192.0.2.2")},
        {"other To address", PeerRequest("NOTIFY", "sip:alice@192.0.2.1:5070", id, "tag-1", "Rt1",
                                         "sip:bob@192.0.2.2", "sip:other@192.0.2.1")},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(context->Match(c.request, false)) << c.what;
    }
    EXPECT_TRUE(context->MatchByDialogId(
        PeerRequest("BYE", "sip:anything@example.com", id, "TAG-1", "RT1", "sip:x@y.z")))
        << "dialog-id matching compares no URI or address";
}

TEST_F(UaCallContext, AnyRequestUriComparesOnlyCallIdAndTags) {
    SipCallContext context(&endpoint, MakeContact("sip:alice@192.0.2.1"), "Lt", true);
    auto request = PeerRequest("INFO", "sip:whatever@203.0.113.1", "cid", "Lt", "Rt",
                               "sip:anyone@example.com", "sip:someone@example.com");
    context.callId = "cid";
    context.remote.tag = "Rt";
    EXPECT_FALSE(context.Match(request, false)) << "no local identity yet";
    context.local.AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
    EXPECT_TRUE(context.Match(request, false));
}

TEST_F(UaCallContext, ForkResponsesMatchByDialogId) {
    auto context = MakeOutgoingContext();
    auto invite = context->CreateRequest(SipMethod::INVITE, SipCSeq());
    auto untagged = ResponseTo(invite, 180, "");
    auto tagged = ResponseTo(invite, 180, "Fork1");

    EXPECT_TRUE(context->MatchByDialogId(untagged));
    EXPECT_FALSE(context->MatchByDialogId(tagged));
    auto elsewhere = ResponseTo(invite, 180, "");
    elsewhere->RemoveAllHeaders(SipHeader::HDR_TO);
    auto to = std::make_shared<SipHdrTo>();
    to->m_Address = SipTaggedAddress(MakeAddress("sip:carol@192.0.2.2"));
    elsewhere->m_Headers.push_back(to);
    EXPECT_FALSE(context->MatchByDialogId(elsewhere)) << "an untagged To must name the peer";
    context->Init(tagged);
    EXPECT_EQ(context->remote.tag, "Fork1");
    EXPECT_TRUE(context->MatchByDialogId(ResponseTo(invite, 200, "FORK1")));
    EXPECT_FALSE(context->MatchByDialogId(untagged));
    EXPECT_FALSE(context->MatchByDialogId(ResponseTo(invite, 200, "Fork2")));
    EXPECT_TRUE(context->Match(tagged));
}

TEST_F(UaCallContext, MessagesWithoutDialogHeadersNeverMatch) {
    auto context = MakeOutgoingContext();
    context->remote.tag = "Rt1";
    auto invite = context->CreateRequest(SipMethod::INVITE, SipCSeq());
    const SipHeader::Type kinds[] = {SipHeader::HDR_TO, SipHeader::HDR_FROM, SipHeader::HDR_CALL_ID,
                                     SipHeader::HDR_CSEQ};
    for (SipHeader::Type kind : kinds) {
        auto request =
            PeerRequest("INFO", "sip:alice@192.0.2.1:5070", context->callId, "tag-1", "Rt1");
        auto response = ResponseTo(invite, 200, "Rt1");
        ASSERT_TRUE(context->Match(request, false));
        ASSERT_TRUE(context->Match(response));
        request->RemoveAllHeaders(kind);
        response->RemoveAllHeaders(kind);
        if (kind != SipHeader::HDR_CSEQ) {
            EXPECT_FALSE(context->Match(request, false)) << kind;
            EXPECT_FALSE(context->MatchByDialogId(request)) << kind;
            EXPECT_FALSE(context->Match(response)) << kind;
            EXPECT_FALSE(context->MatchByDialogId(response)) << kind;
        }
        // Reading such messages into endpoints must not fail either.
        SipRemoteEndpoint remote;
        EXPECT_EQ(remote.CheckCSeq(request), kind != SipHeader::HDR_CSEQ) << kind;
        remote.Init(Hop(), request, false);
        remote.Init(response);
        SipCallContext server(&endpoint, MakeContact("sip:alice@192.0.2.1"), "Lt", false);
        server.Init(Hop(), request, false);
        CallElement element(context);
        EXPECT_TRUE(element.CreateResponse(request, SipStatusCode(400), "Lt"));
        EXPECT_EQ(element.CreateAck(response) == nullptr, kind == SipHeader::HDR_CSEQ) << kind;
    }
}

TEST_F(UaCallContext, AcceptListsTheEnabledTypesAndChatLast) {
    auto context = MakeOutgoingContext();
    EXPECT_EQ(context->GetAcceptHeaders()->ContentsToString(), "application/zelvane_chat");
    context->acceptSdp = true;
    context->acceptMediaControl = true;
    context->acceptCsta = true;
    context->acceptPresentationTokenControl = true;
    EXPECT_EQ(context->GetAcceptHeaders()->ContentsToString(),
              "application/sdp, application/media_control+xml, application/csta+xml, "
              "application/presentation_token_control+xml;q=1.0;m=video, "
              "application/zelvane_chat");
}

TEST_F(UaCallContext, ServerInitTakesIdentifiersFromTheRequest) {
    endpoint.mode = KDCM_LyncServer;
    SipCallContext context(&endpoint, MakeContact("sip:bob@192.0.2.2"), "Lt", false);
    auto invite = RequestFromWire(
        "INVITE sip:bob@192.0.2.2 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKs1\r\n"
        "To: \"Bob\" <sip:bob@example.com>\r\n"
        "From: <sip:alice@example.com>;tag=Ft\r\n"
        "Call-ID: inv-1\r\n"
        "CSeq: 10 INVITE\r\n"
        "Subject: lunch\r\n"
        "Ms-Conversation-ID: conv-9\r\n"
        "ms-focus-uri: <sip:focus@example.com>\r\n"
        "Content-Length: 0\r\n\r\n");
    const Hop hop = MakeHop(SipTransportType::UDP, "192.0.2.1:5060", "192.0.2.2:5060");
    context.Init(hop, invite, false);
    EXPECT_EQ(context.callId, "inv-1");
    EXPECT_EQ(context.subject, "lunch");
    EXPECT_EQ(context.conversationId, "conv-9");
    EXPECT_EQ(context.focusUri.GetURL()->ToString(), "sip:focus@example.com");
    ASSERT_EQ(context.local.identities.size(), 1U);
    EXPECT_EQ(context.local.identities[0].ToString(), "\"Bob\" <sip:bob@example.com>");
    EXPECT_EQ(context.local.tag, "Lt") << "the server chose its tag";
    EXPECT_EQ(context.remote.hop, hop);
    EXPECT_EQ(context.remote.cseq.m_nNumber, 10U);
    EXPECT_TRUE(context.Match(
        RequestFromWire("BYE sip:bob@192.0.2.2 SIP/2.0\r\n"
                        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKs2\r\n"
                        "To: \"Bob\" <sip:bob@example.com>;tag=Lt\r\n"
                        "From: <sip:alice@example.com>;tag=Ft\r\n"
                        "Call-ID: inv-1\r\nCSeq: 11 BYE\r\nContent-Length: 0\r\n\r\n"),
        false));
}

TEST_F(UaCallContext, CopyForADialogContinuesTheNumbering) {
    auto context = MakeOutgoingContext();
    context->CreateRequest(SipMethod::INVITE, SipCSeq());
    context->dialogState = CallDialogState::ESTABLISHED;
    context->pendingTransactions = 2;
    context->subject = "s";
    context->acceptSdp = true;
    context->currentSessions = std::make_shared<SipSessions>();
    SipCallContext copy(*context, true);
    EXPECT_EQ(copy.callId, context->callId);
    EXPECT_EQ(copy.local.tag, context->local.tag);
    EXPECT_EQ(copy.dialogState, CallDialogState::INITIAL);
    EXPECT_EQ(copy.pendingTransactions, 2U);
    EXPECT_TRUE(copy.subject.empty());
    EXPECT_FALSE(copy.acceptSdp);
    EXPECT_FALSE(copy.currentSessions);
    EXPECT_EQ(HeaderValue(*copy.CreateRequest(SipMethod::BYE, SipCSeq()), SipHeader::HDR_CSEQ),
              "2 BYE");
}

class FakeSdp : public SdpSessionPayload {
public:
    SipPayload* Clone() const override { return new FakeSdp(*this); }
    void Print(SipPrinter&) const override {}
};

TEST(UaSipSessions, LocalRemoteOfferAndAnswer) {
    auto invite = std::make_shared<FakeSdp>();
    auto ok = std::make_shared<FakeSdp>();
    auto ack = std::make_shared<FakeSdp>();

    SipSessions outgoingWithOffer{true, invite, ok, nullptr};
    EXPECT_EQ(outgoingWithOffer.GetLocalSession(), invite);
    EXPECT_EQ(outgoingWithOffer.GetRemoteSession(), ok);
    EXPECT_EQ(outgoingWithOffer.GetOfferSession(), invite);
    EXPECT_EQ(outgoingWithOffer.GetAnswerSession(), ok);
    EXPECT_FALSE(outgoingWithOffer.IsRemoteSessionOffer());

    SipSessions outgoingWithoutOffer{true, nullptr, ok, ack};
    EXPECT_EQ(outgoingWithoutOffer.GetRemoteSession(), ok);
    EXPECT_EQ(outgoingWithoutOffer.GetLocalSession(), ack);
    EXPECT_EQ(outgoingWithoutOffer.GetOfferSession(), ok);
    EXPECT_EQ(outgoingWithoutOffer.GetAnswerSession(), ack);
    EXPECT_TRUE(outgoingWithoutOffer.IsRemoteSessionOffer());

    SipSessions incoming{false, invite, ok, nullptr};
    EXPECT_EQ(incoming.GetRemoteSession(), invite);
    EXPECT_EQ(incoming.GetLocalSession(), ok);
    EXPECT_TRUE(incoming.IsRemoteSessionOffer());

    // The getters give the slot itself.
    incoming.GetLocalSession() = ack;
    EXPECT_EQ(incoming.responseSession, ack);
}

TEST(UaSdpSession, SdpBodiesAreSessions) {
    auto request = FromWire<SipRequest>(
        "INVITE sip:bob@192.0.2.2 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKq1\r\n"
        "To: <sip:bob@192.0.2.2>\r\nFrom: <sip:a@192.0.2.1>;tag=1\r\n"
        "Call-ID: x\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
        "Content-Length: 11\r\n\r\nv=0\r\no=- \r\n");
    ASSERT_TRUE(request);
    EXPECT_TRUE(SdpSessionPayload::FromPayload(request->m_pPayload));
    EXPECT_FALSE(SdpSessionPayload::FromPayload(std::make_shared<SipTextPlainPayload>("hi")));
}

}  // namespace
}  // namespace zor::sip::test
