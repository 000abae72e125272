/*
 * Plays both ends of a SIP call in a test: alice's calls are real objects created on the loop,
 * while bob's messages are written as text and parsed back into requests and responses.
 * Established() shows the usual path: create a call, let it invite, fetch the sent INVITE, build
 * bob's reply and deliver it. Incoming() goes the other way and delivers bob's INVITE to a server
 * whose service creates the call. The fixture or its server owns the calls, so the raw pointers
 * handed to tests end with TearDown().
 */
#include "CallFixture.h"

#include "zor/sip/SipCallContext.h"

namespace zor::sip::test {

// The service belongs to the server, so its calls have to be cleared while the server still
// exists. All calls were given a pointer to `endpoint` and therefore go before the base class is
// torn down.
void CallFixture::TearDown() {
    OnLoop([&] {
        outgoing.clear();
        if (service != nullptr) {
            service->calls.clear();
        }
        server.reset();
        calls.clear();
    });
    UaFixture::TearDown();
}

// The returned pointer stays valid while `calls` grows, because the vector moves only the
// unique_ptr and not the call itself.
RecordingCall* CallFixture::NewOutgoingCall(const std::string& callId) {
    return OnLoop([&] {
        auto call = std::make_unique<RecordingCall>(callId, &endpoint, SIP_STANDARD);
        call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        call->setRemoteAddress("sip:bob@192.0.2.2", "");
        call->Take();
        calls.push_back(std::move(call));
        return calls.back().get();
    });
}

// Bob is the sender here, so From carries the context's remote tag and To its local one. The
// counter gives each request its own branch ("z9hG4bKpeer1", "z9hG4bKpeer2"), which makes it a new
// transaction and not a retransmission. Each line in extraLines has to end with CRLF, since
// Content-Length follows directly.
std::shared_ptr<SipRequest> CallFixture::PeerRequest(const std::string& method,
                                                     const SipCallContext& context, int cseq,
                                                     const std::string& extraLines,
                                                     const std::string& body) {
    std::string text = method +
                       " sip:alice@192.0.2.1:5070 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKpeer" +
                       std::to_string(++m_branches) + "\r\n" +
                       "From: <sip:bob@192.0.2.2>;tag=" + context.remote.tag + "\r\n" +
                       "To: <sip:alice@192.0.2.1>;tag=" + context.local.tag + "\r\n" +
                       "Call-ID: " + context.callId + "\r\n" + "CSeq: " + std::to_string(cseq) +
                       " " + method + "\r\n" + "Contact: <sip:bob@192.0.2.2>\r\n" +
                       "Max-Forwards: 70\r\n" + extraLines;
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return RequestFromWire(text);
}

// Returns null when no such request was sent.
std::shared_ptr<SipRequest> CallFixture::LastSent(const std::string& method) const {
    auto list = SentRequests(method);
    return list.empty() ? nullptr : list.back();
}

// The probe reports the number of ACKs sent at the moment it is run, for example "acks=1". The
// call is only created here; the test places it with Invite().
TestPointCall* CallFixture::Outgoing(const std::string& callId) {
    return OnLoop([&] {
        TestPointCall* call = MakeOutgoing(callId);
        call->probe = [this] { return "acks=" + std::to_string(SentRequests("ACK").size()); };
        return call;
    });
}

// Does not switch to the loop itself, unlike Outgoing(), which wraps it in OnLoop().
TestPointCall* CallFixture::MakeOutgoing(const std::string& callId) {
    auto call = std::make_unique<TestPointCall>(callId, &endpoint, SIP_STANDARD);
    call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
    call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
    call->setRemoteAddress("sip:bob@192.0.2.2", "");
    call->Take();
    outgoing.push_back(std::move(call));
    return outgoing.back().get();
}

// The branch is derived from callId: "in-1" gives "z9hG4bKin-in-1". A second INVITE with the same
// id would repeat the transaction, so each call in a test needs its own id.
std::string CallFixture::IncomingInviteText(const std::string& callId, const std::string& sdp,
                                            const std::string& method) {
    std::string text = method +
                       " sip:alice@192.0.2.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKin-" +
                       callId +
                       "\r\n"
                       "From: <sip:bob@192.0.2.2>;tag=bobtag\r\nTo: <sip:alice@192.0.2.1>\r\n"
                       "Call-ID: " +
                       callId + "\r\nCSeq: 1 " + method +
                       "\r\nContact: <sip:bob@192.0.2.2>\r\nMax-Forwards: 70\r\n";
    if (!sdp.empty()) {
        text += "Content-Type: application/sdp\r\n";
    }
    return text + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

TestPointCall* CallFixture::Incoming(const std::string& sdp, const std::string& callId,
                                     bool autoAnswer) {
    OnLoop([&] {
        // The server and its service are made by the first incoming call and reused by later ones;
        // autoAnswer is set anew each time.
        if (!server) {
            server = std::make_shared<SipStandaloneServer>(
                &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
            server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
            service = new TestPointCallInviteService(*server, &endpoint);
        }
        service->autoAnswer = autoAnswer;
    });
    // Comparing the number of calls before and after the delivery shows whether this INVITE
    // created one. Without it, a refused INVITE would return the call of an earlier one.
    const std::size_t before = OnLoop([&] { return service->calls.size(); });
    EXPECT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(IncomingInviteText(callId, sdp))));
    return OnLoop([&]() -> TestPointCall* {
        if (service->calls.size() == before) {
            return nullptr;
        }
        TestPointCall* call = service->calls.back().get();
        call->probe = [this] { return "acks=" + std::to_string(SentRequests("ACK").size()); };
        return call;
    });
}

// Builds the response from the request, turns it into text, changes its headers there and parses
// the result, so the test gets a message that came through the parser.
std::shared_ptr<SipResponse> CallFixture::Reply(const std::shared_ptr<SipRequest>& request,
                                                int code, const std::string& toTag,
                                                const std::string& sdp) {
    auto response = std::make_shared<SipResponse>(SipStatusCode(code), request, SipToken(toTag));
    std::string text = response->ToString();
    const std::size_t length = text.find("Content-Length:");
    if (length != std::string::npos) {
        // Removes the whole Content-Length line with its CRLF, because the one added below has to
        // be the only one and match the SDP.
        text.erase(length, text.find("\r\n", length) + 2 - length);
    }
    std::string extra = "Contact: <sip:bob@192.0.2.2>\r\n";
    if (!sdp.empty()) {
        extra += "Content-Type: application/sdp\r\n";
    }
    extra += "Content-Length: " + std::to_string(sdp.size()) + "\r\n";
    return FromWire<SipResponse>(WithHeaders(text, extra) + sdp);
}

// The INVITE stays in lastInvite for the test. Bob's tag "b1" is the one AnswerLast() uses too, so
// later answers belong to the same dialog.
TestPointCall* CallFixture::Established(const std::string& callId) {
    TestPointCall* call = Outgoing(callId);
    OnLoop([&] { EXPECT_TRUE(call->Invite()); });
    lastInvite = LastSent("INVITE");
    EXPECT_TRUE(DeliverResponse(Reply(lastInvite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
    OnLoop([&] {
        EXPECT_EQ(call->state, ESTABLISHED);
        call->Take();
    });
    return call;
}

// Only builds the request; the caller delivers it. The call must have an active dialog, because
// the tags and the Call-ID come from its context.
std::shared_ptr<SipRequest> CallFixture::FromBob(TestPointCall* call, const std::string& method,
                                                 int cseq, const std::string& sdp) {
    return OnLoop([&] {
        return PeerRequest(method, *call->activeDialog->GetContext(), cseq,
                           sdp.empty() ? "" : "Content-Type: application/sdp\r\n", sdp);
    });
}

std::shared_ptr<SipRequest> CallFixture::FromBobWith(PointCall* call, const std::string& method,
                                                     int cseq, const std::string& extraLines,
                                                     const std::string& body) {
    return OnLoop([&] {
        return PeerRequest(method, *call->activeDialog->GetContext(), cseq, extraLines, body);
    });
}

// A failed ASSERT leaves only this function; the calling test runs on with the failure recorded.
void CallFixture::AnswerLast(const std::string& method, int code, const std::string& sdp) {
    auto request = LastSent(method);
    ASSERT_TRUE(request) << method;
    ASSERT_TRUE(DeliverResponse(Reply(request, code, "b1", sdp))) << method << " " << code;
}

// Goes through all sent responses and keeps the last match; null when there is none.
std::shared_ptr<SipResponse> CallFixture::LastResponse(int code) const {
    std::shared_ptr<SipResponse> found;
    for (const auto& response : SentResponses()) {
        if (response->GetStatus().GetCode() == code) {
            found = response;
        }
    }
    return found;
}

std::size_t CallFixture::Count(int code) const {
    std::size_t n = 0;
    for (const auto& response : SentResponses()) {
        // The comparison adds 1 for a match and 0 otherwise.
        n += response->GetStatus().GetCode() == code;
    }
    return n;
}

// A null message and a message without payload both give an empty string.
std::string CallFixture::Body(const std::shared_ptr<SipMessage>& message) {
    return message && message->m_pPayload ? message->m_pPayload->GetData() : std::string();
}

}  // namespace zor::sip::test
