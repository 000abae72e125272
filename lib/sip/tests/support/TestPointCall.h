#pragma once

// A small point call for tests: fixed PCMU SDP through the SDP payload seam
// (a held session says "a=sendonly", or "a=inactive" when both sides hold),
// media that starts at once unless told otherwise, optional auto-answer,
// and a record of every hook the state machine calls. Also an INVITE
// service that makes one such call per incoming INVITE.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/PointCall.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

// The SDP of this side; `direction` is the a= attribute of the audio line.
std::string PcmuSdp(const std::string& direction, const std::string& host = "192.0.2.1",
                    int port = 4000);
// A session without media.
std::string EmptySdp(const std::string& host = "192.0.2.1");

std::shared_ptr<SipPayload> SdpPayload(const std::string& text);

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
    bool isHeldSession(const PayloadPtr& payload, bool) const override;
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
    void onTransferOffered() override;
    bool setRemoteAddress(const std::string& uri, const std::string& displayName) override {
        Record("hook setRemoteAddress " + uri);
        return acceptsAddress && PointCall::setRemoteAddress(uri, displayName);
    }

    // What an endpoint does with a transfer it takes: accept it, make the
    // call to the target (this call's identity, Call-ID `targetCallId`)
    // and place it now, or once the hold the acceptance started succeeds.
    void AcceptAndCallTarget();

    void Record(std::string event) {
        events.push_back(event);
        if (onRecord) {
            onRecord(event);
        }
    }
    // What the test wants noted beside state changes and BYEs (for example
    // how many ACKs went out by then).
    std::string Probe() const { return probe ? " " + probe() : std::string(); }
    // The events recorded since the last call, then forgets them.
    std::vector<std::string> Take();
    // Only the events that start with `prefix`, forgetting all.
    std::vector<std::string> TakeOnly(const std::string& prefix);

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
    // Runs after each event is recorded (a test's reaction to a hook).
    std::function<void(const std::string&)> onRecord;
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
        const Hop& hop, const std::shared_ptr<SipRequest>& request) override;

    // Set from the test's thread while the loop makes calls.
    std::atomic<bool> autoAnswer{false};
    // Given to every call made: what it does with a transfer offered to it.
    std::function<void(TestPointCall*)> onOffered;
    std::vector<std::unique_ptr<TestPointCall>> calls;

private:
    const IEndpointInfo* m_endpoint;
};

}  // namespace zor::sip::test
