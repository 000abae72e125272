#pragma once

// A small point call for tests: fixed PCMU SDP through the SDP payload seam
// (a held session says "a=sendonly", or "a=inactive" when both sides hold),
// media that starts at once unless told otherwise, optional auto-answer,
// and a record of every hook the state machine calls. Also an INVITE
// service that makes one such call per incoming INVITE.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

// The SDP of this side; `direction` is the a= attribute of the audio line.
inline std::string PcmuSdp(const std::string& direction, const std::string& host = "192.0.2.1",
                           int port = 4000) {
    return "v=0\r\no=- 1 1 IN IP4 " + host + "\r\ns=-\r\nc=IN IP4 " + host +
           "\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=" + direction + "\r\n";
}
// A session without media.
inline std::string EmptySdp(const std::string& host = "192.0.2.1") {
    return "v=0\r\no=- 1 1 IN IP4 " + host + "\r\ns=-\r\nc=IN IP4 " + host + "\r\nt=0 0\r\n";
}

inline std::shared_ptr<SipPayload> SdpPayload(const std::string& text) {
    return std::shared_ptr<SipPayload>(MakeSdpPayload(text, SipMediaType::SUBTYPE_SDP));
}

class TestPointCall : public PointCall {
public:
    using PointCall::PointCall;
    using PointCall::releaseLater;

    // ---- SDP
    PayloadPtr createHeldSession(bool remoteHeld) override {
        Record(std::string("createHeldSession ") + (remoteHeld ? "1" : "0"));
        return SdpPayload(PcmuSdp(remoteHeld ? "inactive" : "sendonly"));
    }
    PayloadPtr createActiveSession(bool isOffer) override {
        Record(std::string("createActiveSession ") + (isOffer ? "1" : "0"));
        return SdpPayload(PcmuSdp("sendrecv"));
    }
    PayloadPtr resumeActiveSession() override {
        Record("resumeActiveSession");
        return SdpPayload(PcmuSdp("sendrecv"));
    }
    PayloadPtr createEmptySession() override {
        Record("createEmptySession");
        return SdpPayload(EmptySdp());
    }
    // The far end holds us when it only sends or sends nothing.
    bool isHeldSession(const PayloadPtr& payload, bool) const override {
        if (!payload) {
            return false;
        }
        const std::string& text = payload->GetData();
        return text.find("a=sendonly") != std::string::npos ||
               text.find("a=inactive") != std::string::npos;
    }
    bool isActiveSession(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=audio") != std::string::npos;
    }
    bool hasEmptySDP(const PayloadPtr& payload) const override {
        return payload && payload->GetData().find("m=") == std::string::npos;
    }

    // ---- media
    bool readyForActiveState() override { return ready; }
    bool prepareActiveState(PrepareActiveStateReason reason, bool remoteOffer) override {
        Record(std::string("prepareActiveState ") + ReasonToString(reason) + " " +
               (remoteOffer ? "1" : "0"));
        return prepares;
    }
    bool updateActiveState(UpdateActiveStateReason reason, const PayloadPtr&,
                           bool isOffer) override {
        Record(std::string("updateActiveState ") + ReasonToString(reason) + " " +
               (isOffer ? "1" : "0"));
        return updates;
    }
    void startActiveState() override {
        Record("startActiveState");
        if (mediaStartsAtOnce) {
            onActiveStateSuccess();
        }
    }
    void stopActiveState() override { Record("stopActiveState"); }
    void cleanupActiveState() override { Record("cleanupActiveState"); }
    void storeCurrentSession() override { Record("storeCurrentSession"); }
    void restoreCurrentSession() override { Record("restoreCurrentSession"); }
    bool PrepareBeforeLocalHold() override { return readyForHold; }
    void process_cli_invite_successed(Dialog*) override { Record("process_cli_invite_successed"); }

    // ---- notifications
    void onNewState() override { Record(std::string("state ") + getStateName(state) + Probe()); }
    void sendBye(Dialog* dialog, int errorCode, const std::string& text) override {
        Record("sendBye" + Probe());
        PointCall::sendBye(dialog, errorCode, text);
    }
    void onError(Error error) override { Record("onError " + std::to_string(error)); }
    void doHangup(bool local, int errorCode, const std::string& text) override {
        hangups.push_back(std::to_string(errorCode) + " " + text);
        PointCall::doHangup(local, errorCode, text);
    }
    void onInvite(const PayloadPtr& offer) override {
        Record(std::string("onInvite ") + (offer ? "sdp" : "none"));
        if (autoAnswer) {
            Answer();
        }
    }
    void onAck() override { Record("onAck"); }
    void onReinvite() override { Record("onReinvite"); }
    void onReinviteAccept() override {
        Record("onReinviteAccept");
        if (autoAcceptReinvite) {
            ReinviteAccept();
        }
    }
    void onReinviteCancel() override { Record("onReinviteCancel"); }
    void onMarkAsDeletable() override { Record("onMarkAsDeletable"); }
    void onUpdatedContext() override {}
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }

    // ---- hooks of the call's own INFO, CSTA and transfer handling
    void SendVideoIFrame() override { Record("hook SendVideoIFrame"); }
    void OnCSTARequest(const std::shared_ptr<SipRequest>& request) override {
        lastCstaRequest = request;
        Record("hook OnCSTARequest " + request->GetMethod().GetToken());
    }
    void OnCSTAResponse(const std::shared_ptr<SipRequest>& request,
                        const std::shared_ptr<SipResponse>& response) override {
        lastCstaRequest = request;
        Record("hook OnCSTAResponse " + request->GetMethod().GetToken() + " " +
               std::to_string(response->GetStatus().GetCode()));
    }
    void OnCSTAResponseFailed(const std::shared_ptr<SipRequest>& request) override {
        lastCstaRequest = request;
        Record("hook OnCSTAResponseFailed " + request->GetMethod().GetToken());
    }
    void OnTransferAccepted() override { Record("hook OnTransferAccepted"); }
    void OnTransferRejected() override { Record("hook OnTransferRejected"); }
    void OnTransferNegativeResponse() override { Record("hook OnTransferNegativeResponse"); }
    void onTransferOffered() override {
        Record("hook onTransferOffered");
        if (onOffered) {
            onOffered(this);
        } else if (acceptsTransfers) {
            AcceptAndCallTarget();
        }
    }
    bool setRemoteAddress(const std::string& uri, const std::string& displayName) override {
        Record("hook setRemoteAddress " + uri);
        return acceptsAddress && PointCall::setRemoteAddress(uri, displayName);
    }

    // What an endpoint does with a transfer it takes: accept it, make the
    // call to the target (this call's identity, Call-ID `targetCallId`)
    // and place it now, or once the hold the acceptance started succeeds.
    void AcceptAndCallTarget() {
        auto made = std::make_unique<TestPointCall>(targetCallId, endpointInfo, subType);
        made->setLocalAddress(localAddress);
        made->localContact = localContact;
        made->probe = probe;
        transferCall = std::move(made);
        nextCall = transferCall.get();
        transferCall->previousCall = this;
        bool held = false;
        if (!AcceptTransfer(held)) {
            return;
        }
        transferCall->Take();
        if (!held) {
            callTransferTarget();
        }
    }

    void Record(std::string event) { events.push_back(std::move(event)); }
    // What the test wants noted beside state changes and BYEs (for example
    // how many ACKs went out by then).
    std::string Probe() const { return probe ? " " + probe() : std::string(); }
    // The events recorded since the last call, then forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    // Only the events that start with `prefix`, forgetting all.
    std::vector<std::string> TakeOnly(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& event : Take()) {
            if (event.rfind(prefix, 0) == 0) {
                out.push_back(event);
            }
        }
        return out;
    }

    bool ready = true;
    bool prepares = true;
    bool updates = true;
    bool mediaStartsAtOnce = true;
    bool readyForHold = true;
    bool autoAnswer = false;
    bool autoAcceptReinvite = true;
    bool acceptsAddress = true;
    bool acceptsTransfers = false;
    std::string targetCallId = "target-1";
    // What the endpoint does with an offered transfer, instead of the above.
    std::function<void(TestPointCall*)> onOffered;
    // The call to the target of a transfer this call accepted.
    std::unique_ptr<TestPointCall> transferCall;
    std::shared_ptr<SipRequest> lastCstaRequest;
    // Code and text of every doHangup, kept apart from the events.
    std::vector<std::string> hangups;
    std::function<std::string()> probe;
    std::vector<std::string> events;
};

// The endpoint's INVITE service as a test runs it: a new TestPointCall for
// each INVITE, whose dialog takes the INVITE.
class TestPointCallInviteService : public SipInviteService {
public:
    TestPointCallInviteService(SipStandaloneServer& server, const IEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(200);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        calls.push_back(std::make_unique<TestPointCall>(*this, m_endpoint, SIP_STANDARD));
        calls.back()->autoAnswer = autoAnswer;
        if (onOffered) {
            calls.back()->onOffered = onOffered;
        }
        return calls.back()->getInviteRequestAcceptorPtr();
    }

    bool autoAnswer = false;
    // Given to every call made: what it does with a transfer offered to it.
    std::function<void(TestPointCall*)> onOffered;
    std::vector<std::unique_ptr<TestPointCall>> calls;

private:
    const IEndpointInfo* m_endpoint;
};

// Point calls on the simulated clock against the fake core: outgoing ones
// from alice (this side, 192.0.2.1) to bob, incoming ones through a
// standalone server and the test INVITE service.
class PointCallFixture : public CallFixture {
protected:
    void TearDown() override {
        OnLoop([&] {
            outgoing.clear();
            if (service != nullptr) {
                service->calls.clear();
            }
            server.reset();
        });
        CallFixture::TearDown();
    }

    TestPointCall* Outgoing(const std::string& callId = "out-1") {
        return OnLoop([&] {
            TestPointCall* call = MakeOutgoing(callId);
            call->probe = [this] { return "acks=" + std::to_string(SentRequests("ACK").size()); };
            return call;
        });
    }
    // An outgoing call kept by the fixture, not yet placed (on the loop).
    TestPointCall* MakeOutgoing(const std::string& callId) {
        auto call = std::make_unique<TestPointCall>(callId, &endpoint, SIP_STANDARD);
        call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        call->setRemoteAddress("sip:bob@192.0.2.2", "");
        call->Take();
        outgoing.push_back(std::move(call));
        return outgoing.back().get();
    }

    // The INVITE bob sends to alice (no To tag), with an SDP body unless empty.
    static std::string IncomingInviteText(const std::string& callId, const std::string& sdp,
                                          const std::string& method = "INVITE") {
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

    // An incoming call made by bob's INVITE; null when none was made.
    TestPointCall* Incoming(const std::string& sdp, const std::string& callId = "in-1",
                            bool autoAnswer = false) {
        OnLoop([&] {
            if (!server) {
                server = std::make_shared<SipStandaloneServer>(
                    &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
                service = new TestPointCallInviteService(*server, &endpoint);
            }
            service->autoAnswer = autoAnswer;
        });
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

    // Bob's response to a request alice sent, with Contact and an SDP body
    // unless empty.
    static std::shared_ptr<SipResponse> Reply(const std::shared_ptr<SipRequest>& request, int code,
                                              const std::string& toTag,
                                              const std::string& sdp = "") {
        auto response =
            std::make_shared<SipResponse>(SipStatusCode(code), request, SipToken(toTag));
        std::string text = response->ToString();
        const std::size_t length = text.find("Content-Length:");
        if (length != std::string::npos) {
            text.erase(length, text.find("\r\n", length) + 2 - length);
        }
        std::string extra = "Contact: <sip:bob@192.0.2.2>\r\n";
        if (!sdp.empty()) {
            extra += "Content-Type: application/sdp\r\n";
        }
        extra += "Content-Length: " + std::to_string(sdp.size()) + "\r\n";
        return FromWire<SipResponse>(WithHeaders(text, extra) + sdp);
    }

    // An outgoing call answered by bob (tag "b1") with active media.
    TestPointCall* Established(const std::string& callId = "out-1") {
        TestPointCall* call = Outgoing(callId);
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        lastInvite = LastSent("INVITE");
        EXPECT_TRUE(
            DeliverResponse(Reply(lastInvite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
        OnLoop([&] {
            EXPECT_EQ(call->state, ESTABLISHED);
            call->Take();
        });
        return call;
    }

    // Bob's request in the call's active dialog, with an SDP body unless empty.
    std::shared_ptr<SipRequest> FromBob(TestPointCall* call, const std::string& method, int cseq,
                                        const std::string& sdp = "") {
        return OnLoop([&] {
            return PeerRequest(method, *call->activeDialog->GetContext(), cseq,
                               sdp.empty() ? "" : "Content-Type: application/sdp\r\n", sdp);
        });
    }

    // Bob's request in the call's active dialog with the given extra header
    // lines and body.
    std::shared_ptr<SipRequest> FromBobWith(PointCall* call, const std::string& method, int cseq,
                                            const std::string& extraLines,
                                            const std::string& body) {
        return OnLoop([&] {
            return PeerRequest(method, *call->activeDialog->GetContext(), cseq, extraLines, body);
        });
    }

    // A response to an INFO (any body) so that the INFO client ends.
    void AnswerLast(const std::string& method, int code, const std::string& sdp = "") {
        auto request = LastSent(method);
        ASSERT_TRUE(request) << method;
        ASSERT_TRUE(DeliverResponse(Reply(request, code, "b1", sdp))) << method << " " << code;
    }

    // Codes of the responses sent so far, in order.
    std::vector<int> SentCodes() const {
        std::vector<int> codes;
        for (const auto& response : SentResponses()) {
            codes.push_back(response->GetStatus().GetCode());
        }
        return codes;
    }
    std::shared_ptr<SipResponse> LastResponse(int code) const {
        std::shared_ptr<SipResponse> found;
        for (const auto& response : SentResponses()) {
            if (response->GetStatus().GetCode() == code) {
                found = response;
            }
        }
        return found;
    }
    std::size_t Count(int code) const {
        std::size_t n = 0;
        for (const auto& response : SentResponses()) {
            n += response->GetStatus().GetCode() == code;
        }
        return n;
    }
    std::size_t Sent(const std::string& method) const { return SentRequests(method).size(); }
    static std::string Body(const std::shared_ptr<SipMessage>& message) {
        return message && message->m_pPayload ? message->m_pPayload->GetData() : std::string();
    }

    std::vector<std::unique_ptr<TestPointCall>> outgoing;
    std::shared_ptr<SipRequest> lastInvite;
    std::shared_ptr<SipStandaloneServer> server;
    // Owned by the server.
    TestPointCallInviteService* service = nullptr;
};

}  // namespace zor::sip::test
