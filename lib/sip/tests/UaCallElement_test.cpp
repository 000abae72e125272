// The call element: dialog state names and switches, pending transactions,
// responses, redirect responses, CANCEL and ACK, and the replies sent in
// generic server transactions.

#include <gtest/gtest.h>

#include <algorithm>

#include "UaFixture.h"
#include "zor/sip/CallElement.h"
#include "zor/sip/SipCallContext.h"

namespace zor::sip::test {
namespace {

class UaCallElement : public UaFixture {
protected:
    void TearDown() override {
        FinishTransactions();
        UaFixture::TearDown();
    }
    std::shared_ptr<SipRequest> PeerRequest(const std::string& method,
                                            const std::string& extraLines = "",
                                            const std::string& toTag = "") {
        return RequestFromWire(method +
                               " sip:alice@192.0.2.1:5070 SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKv1\r\n"
                               "Via: SIP/2.0/UDP 198.51.100.7;branch=z9hG4bKv0\r\n"
                               "Record-Route: <sip:rr.example.com;lr>\r\n"
                               "Max-Forwards: 69\r\n"
                               "To: <sip:alice@192.0.2.1>" +
                               (toTag.empty() ? "" : ";tag=" + toTag) +
                               "\r\n"
                               "From: <sip:bob@192.0.2.2>;tag=Bt\r\n"
                               "Call-ID: peer-call\r\n"
                               "CSeq: 5 " +
                               method + "\r\n" + extraLines + "Content-Length: 0\r\n\r\n");
    }
};

TEST(UaDialogState, Names) {
    EXPECT_STREQ(GetStateName(CallDialogState::INITIAL), "INITIAL");
    EXPECT_STREQ(GetStateName(CallDialogState::SERVER_TIMED_OUT), "SERVER_TIMED_OUT");
    EXPECT_STREQ(GetStateName(CallDialogState::FINISHED), "FINISHED");
    EXPECT_STREQ(GetStateName(static_cast<CallDialogState>(9)), "UnknownDialogState");
    EXPECT_STREQ(GetStateName(static_cast<CallDialogState>(-1)), "UnknownDialogState");
}

TEST_F(UaCallElement, HangUpCompletesWithTheLastPendingTransaction) {
    CallElement element(MakeOutgoingContext());
    element.AddPendingTransaction();
    element.AddPendingTransaction();
    element.SwitchToDialogState(CallDialogState::FINISHED_PENDING);
    element.RemovePendingTransaction();
    EXPECT_EQ(element.GetDialogState(), CallDialogState::FINISHED_PENDING);
    element.RemovePendingTransaction();
    EXPECT_EQ(element.GetDialogState(), CallDialogState::FINISHED);

    // In any other state the count reaching zero changes nothing.
    CallElement other(MakeOutgoingContext());
    other.SwitchToDialogState(CallDialogState::ESTABLISHED);
    other.AddPendingTransaction();
    other.RemovePendingTransaction();
    EXPECT_EQ(other.GetDialogState(), CallDialogState::ESTABLISHED);
}

TEST_F(UaCallElement, CopiesShareTheContext) {
    CallElement element(MakeOutgoingContext());
    CallElement copy(element);
    copy.SwitchToDialogState(CallDialogState::EARLY);
    EXPECT_EQ(element.GetDialogState(), CallDialogState::EARLY);
    EXPECT_EQ(copy.GetContext(), element.GetContext());
}

TEST_F(UaCallElement, ResponseCopiesOnlyTheDialogHeadersInRequestOrder) {
    CallElement element(MakeOutgoingContext());
    auto request = PeerRequest("INVITE", "Content-Type: text/plain\r\nSubject: s\r\n");
    auto response = element.CreateResponse(request, SipStatusCode(200), "Lt");
    EXPECT_EQ(HeaderNames(*response),
              (std::vector<std::string>{"Via", "Via", "Record-Route", "To", "From", "Call-ID",
                                        "CSeq", "Allow", "User-Agent", "Contact"}));
    EXPECT_EQ(HeaderValue(*response, SipHeader::HDR_TO), "<sip:alice@192.0.2.1>;tag=Lt");
    EXPECT_EQ(HeaderValues(*response, SipHeader::HDR_VIA),
              (std::vector<std::string>{"SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKv1",
                                        "SIP/2.0/UDP 198.51.100.7;branch=z9hG4bKv0"}));

    // A tag already on the To header stays, even when it differs.
    auto tagged =
        element.CreateResponse(PeerRequest("INFO", "", "Other"), SipStatusCode(200), "Lt");
    EXPECT_EQ(HeaderValue(*tagged, SipHeader::HDR_TO), "<sip:alice@192.0.2.1>;tag=Other");
}

TEST_F(UaCallElement, ContactAndAllowDependOnTheMethod) {
    CallElement element(MakeOutgoingContext());
    struct Case {
        const char* method;
        bool allow;
        bool contact;
    };
    const Case cases[] = {{"MESSAGE", false, false},
                          {"OPTIONS", true, true},
                          {"INFO", false, true},
                          {"FOO", true, true}};
    for (const Case& c : cases) {
        auto response = element.CreateResponse(PeerRequest(c.method), SipStatusCode(200), "Lt");
        EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_ALLOW, response->m_Headers), c.allow ? 1U : 0U)
            << c.method;
        EXPECT_EQ(HeaderValue(*response, SipHeader::HDR_CONTACT),
                  c.contact ? "<sip:alice@192.0.2.1:5070>" : "")
            << c.method;
    }
}

TEST_F(UaCallElement, WarningNamesOurHostAsAgent) {
    CallElement element(MakeOutgoingContext());
    SipStatusCode status(488);
    status.SetWarning(SipWarnCode(305));
    auto response = element.CreateResponse(PeerRequest("INVITE"), status, "Lt");
    const std::string warning = HeaderValue(*response, SipHeader::HDR_WARNING);
    EXPECT_EQ(warning.rfind("305 192.0.2.1 ", 0), 0U) << warning;

    auto redirect = element.CreateRedirectResponse(PeerRequest("INVITE"), status, "Lt",
                                                   MakeAddress("sip:carol@192.0.2.3"));
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_WARNING, redirect->m_Headers), 0U);
    EXPECT_EQ(HeaderValues(*redirect, SipHeader::HDR_CONTACT),
              std::vector<std::string>{"<sip:carol@192.0.2.3>"});
}

TEST_F(UaCallElement, CancelReusesTheCSeqAndTopVia) {
    CallElement element(MakeOutgoingContext());
    auto invite = element.CreateRequest(SipMethod::INVITE);
    // As the transaction layer leaves it once sent.
    MakeHop(SipTransportType::UDP, "192.0.2.2:5060", "192.0.2.1:5070")
        .addOutgoingRequestVia(*invite);
    auto cancel = element.CreateCancel(invite);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(HeaderValue(*cancel, SipHeader::HDR_CSEQ), "1 CANCEL");
    EXPECT_EQ(HeaderValue(*cancel, SipHeader::HDR_VIA), HeaderValue(*invite, SipHeader::HDR_VIA));
    EXPECT_EQ(cancel->GetRequestURI()->ToString(), invite->GetRequestURI()->ToString());
    EXPECT_EQ(HeaderValue(*element.CreateRequest(SipMethod::INFO), SipHeader::HDR_CSEQ), "2 INFO");
}

TEST_F(UaCallElement, AckOfABareIpIdentityIsAnonymous) {
    struct Case {
        const char* identity;
        const char* expectedFrom;
    };
    const Case cases[] = {
        {"sip:192.0.2.1", "<sip:anonymous@anonymous.invalid>;tag=tag-1"},
        {"sip:alice@192.0.2.1", "<sip:alice@192.0.2.1>;tag=tag-1"},
    };
    for (const Case& c : cases) {
        core.reset();
        core = std::make_unique<FakeUaCore>();
        CallElement element(MakeOutgoingContext(c.identity));
        auto invite = element.CreateRequest(SipMethod::INVITE);
        auto ack = element.CreateAck(ResponseTo(invite, 200, "Bt"));
        ASSERT_TRUE(ack);
        EXPECT_EQ(HeaderValue(*ack, SipHeader::HDR_FROM), c.expectedFrom);
        EXPECT_EQ(HeaderValue(*ack, SipHeader::HDR_CSEQ), "1 ACK");
    }
}

TEST_F(UaCallElement, RepliesWithoutLocalTagUseFreshTags) {
    auto context =
        std::make_shared<SipCallContext>(&endpoint, MakeContact("sip:alice@192.0.2.1"), "", false);
    CallElement element(context);
    const Hop hop = MakeHop(SipTransportType::UDP, "192.0.2.2:5060", "192.0.2.1:5070");
    SipServerGenericTransaction* provisional = OnLoop([&] {
        element.ReplyWithStatus(hop, PeerRequest("OPTIONS"), SipStatusCode(200));
        return element.ReplyProvisionalWithStatus(hop, PeerRequest("INFO"), SipStatusCode(183),
                                                  {std::make_shared<SipHdrSubject>()});
    });
    ASSERT_NE(provisional, nullptr);
    auto responses = SentResponses();
    ASSERT_EQ(responses.size(), 2U);
    EXPECT_EQ(HeaderValue(*responses[0], SipHeader::HDR_TO), "<sip:alice@192.0.2.1>;tag=tag-1");
    EXPECT_EQ(HeaderValue(*responses[1], SipHeader::HDR_TO), "<sip:alice@192.0.2.1>;tag=tag-2");
    const auto names = HeaderNames(*responses[1]);
    const auto subject = std::find(names.begin(), names.end(), "Subject");
    ASSERT_NE(subject, names.end());
    EXPECT_GT(subject - names.begin(),
              std::find(names.begin(), names.end(), "Contact") - names.begin())
        << "extra headers follow the response's own";
    EXPECT_EQ(env->sent[0].hop, hop);
    EXPECT_TRUE(context->local.tag.empty());
    OnLoop([&] { delete provisional; });  // its owner gives it up
}

TEST_F(UaCallElement, SinkRequestRunsAGenericTransactionOnTheContextHop) {
    auto context = MakeOutgoingContext();
    context->remote.setHop(MakeHop(SipTransportType::UDP, "192.0.2.2:5060", "192.0.2.1:5070"));
    CallElement element(context);
    struct Recorder : SipClientGenericTransaction::Callback {
        void OnFinalResponse(const std::shared_ptr<SipResponse>& r) override {
            codes.push_back(r->GetStatus().GetCode());
        }
        void OnFailed() override { codes.push_back(-1); }
        std::vector<int> codes;
    };
    auto recorder = std::make_shared<Recorder>();
    std::shared_ptr<SipRequest> info;
    OnLoop([&] {
        info = element.CreateRequest(SipMethod::INFO);
        element.SinkRequest(info, recorder);
    });
    ASSERT_EQ(SentRequests("INFO").size(), 1U);
    EXPECT_EQ(env->sent[0].hop, context->remote.hop);
    EXPECT_TRUE(DeliverResponse(ResponseTo(info, 200)));
    EXPECT_EQ(recorder->codes, std::vector<int>{200});
}

}  // namespace
}  // namespace zor::sip::test
