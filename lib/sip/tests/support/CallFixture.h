#pragma once

// Calls on the simulated clock against the fake core: recording calls and
// point calls from alice (this side, 192.0.2.1) to bob, outgoing INVITEs
// answered by hand-made responses, requests of the peer routed as the core
// would (UaFixture::DeliverRequest), incoming point calls through a
// standalone server and the test INVITE service.

#include <memory>
#include <string>
#include <vector>

#include "RecordingCall.h"
#include "TestPointCall.h"
#include "UaFixture.h"
#include "zor/sip/Call.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

class CallFixture : public UaFixture {
protected:
    // The calls, the server and its service go first; then the transaction
    // layer finishes what it still runs.
    void TearDown() override;

    // An outgoing recording call from alice to bob, kept by the fixture.
    RecordingCall* NewOutgoingCall(const std::string& callId = "");

    // The peer's hop as the transactions see it.
    Hop PeerHop() const {
        return MakeHop(SipTransportType::UDP, "192.0.2.2:5060", "192.0.2.1:5070");
    }

    // The request the peer sends inside the dialog of `request` (a request
    // this side sent, or its 2xx's dialog): To and From swapped, the given
    // CSeq number.
    std::shared_ptr<SipRequest> PeerRequest(const std::string& method,
                                            const SipCallContext& context, int cseq,
                                            const std::string& extraLines = "",
                                            const std::string& body = "");

    // The last request of that method sent so far.
    std::shared_ptr<SipRequest> LastSent(const std::string& method) const;

    // ---- point calls

    // An outgoing point call (Call-ID `callId`) that notes the ACKs sent
    // beside its states and BYEs.
    TestPointCall* Outgoing(const std::string& callId = "out-1");
    // An outgoing call kept by the fixture, not yet placed (on the loop).
    TestPointCall* MakeOutgoing(const std::string& callId);
    // The INVITE bob sends to alice (no To tag), with an SDP body unless empty.
    static std::string IncomingInviteText(const std::string& callId, const std::string& sdp,
                                          const std::string& method = "INVITE");
    // An incoming call made by bob's INVITE; null when none was made.
    TestPointCall* Incoming(const std::string& sdp, const std::string& callId = "in-1",
                            bool autoAnswer = false);
    // Bob's response to a request alice sent, with Contact and an SDP body
    // unless empty.
    static std::shared_ptr<SipResponse> Reply(const std::shared_ptr<SipRequest>& request, int code,
                                              const std::string& toTag,
                                              const std::string& sdp = "");
    // An outgoing call answered by bob (tag "b1") with active media.
    TestPointCall* Established(const std::string& callId = "out-1");
    // Bob's request in the call's active dialog, with an SDP body unless empty.
    std::shared_ptr<SipRequest> FromBob(TestPointCall* call, const std::string& method, int cseq,
                                        const std::string& sdp = "");
    // Bob's request in the call's active dialog with the given extra header
    // lines and body.
    std::shared_ptr<SipRequest> FromBobWith(PointCall* call, const std::string& method, int cseq,
                                            const std::string& extraLines, const std::string& body);
    // Bob answers the last request of that method (so that its client ends).
    void AnswerLast(const std::string& method, int code, const std::string& sdp = "");

    std::shared_ptr<SipResponse> LastResponse(int code) const;
    std::size_t Count(int code) const;
    std::size_t Sent(const std::string& method) const { return SentRequests(method).size(); }
    static std::string Body(const std::shared_ptr<SipMessage>& message);

    std::vector<std::unique_ptr<RecordingCall>> calls;
    std::vector<std::unique_ptr<TestPointCall>> outgoing;
    std::shared_ptr<SipRequest> lastInvite;
    std::shared_ptr<SipStandaloneServer> server;
    // Owned by the server.
    TestPointCallInviteService* service = nullptr;

private:
    int m_branches = 0;
};

}  // namespace zor::sip::test
