#pragma once

// The state machine of one point-to-point SIP call on top of Call: where the
// SIP exchange stands (KDCallState), what the media is doing (KDCallMode) and,
// while a change is under way, the mode it aims at. The endpoint's call
// derives from it and supplies the media hooks.
//
// Everything runs on the SIP core's dispatcher thread; the operations and the
// dialog events check that in debug builds, bound to the thread that first
// drives the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/base/SequenceGuard.h"
#include "zor/sip/Call.h"

namespace zor::sip {

enum KDCallState : std::int32_t {
    INVALID = 0,
    IDLE = 1,
    CALL_PREPARING = 3,
    CALL_INVITING = 4,
    CALL_RINGING = 5,
    RECV_RINGING = 7,
    RECV_PREPARING = 8,
    RECV_ACCEPTING = 9,
    ESTABLISHED = 10,
    MODE_PREPARING = 11,
    MODE_OFFERING = 12,
    MODE_REPLYING = 13,
    TRANSFER_IN_PROGRESS = 14,
    TRANSFER_OFFERED = 15,
    TRANSFER_ACCEPTED = 16,
    FINISHED = 17,
};

enum KDCallMode : std::int32_t {
    KDCallMode_Invalid = 0,
    KDCallMode_Idle = 1,
    KDCallMode_Active = 2,
    KDCallMode_LocalHold = 3,
    KDCallMode_RemoteHold = 4,
    KDCallMode_ActiveNoMedia = 5,
    KDCallMode_Loopback = 6,
};

// A signal for one thread: slots are called in the order connected; a slot
// disconnected while the signal is raised is not called any more.
template <class... Args>
class CallSignal {
public:
    using Slot = std::function<void(Args...)>;

    std::uint64_t connect(Slot slot) {
        m_slots.emplace_back(++m_lastId, std::make_shared<Slot>(std::move(slot)));
        return m_lastId;
    }
    void disconnect(std::uint64_t id) {
        for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
            if (it->first == id) {
                m_slots.erase(it);
                return;
            }
        }
    }
    void operator()(Args... args) const {
        auto slots = m_slots;
        for (const auto& [id, slot] : slots) {
            if (IsConnected(id)) {
                (*slot)(args...);
            }
        }
    }
    std::size_t size() const { return m_slots.size(); }

private:
    bool IsConnected(std::uint64_t id) const {
        for (const auto& entry : m_slots) {
            if (entry.first == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> m_slots;
    std::uint64_t m_lastId = 0;
};

class PointCall : public Call {
public:
    enum PrepareActiveStateReason : std::int32_t {
        PASR_INVITE = 0,
        PASR_ANSWER = 1,
        PASR_RESUME = 2,
        PASR_REINVITE = 3,
        PASR_ICE_REINVITE = 4,
    };
    enum UpdateActiveStateReason : std::int32_t {
        UASR_INVITE_SUCCEEDED = 0,
        UASR_ACK = 1,
        UASR_REINVITE_SUCCEEDED = 2,
        UASR_REINVITE_FAILED = 3,
        UASR_INCOMING_REINVITE = 4,
        UASR_REINVITE_ACK = 5,
    };

    // What one of this side's re-INVITEs is for.
    enum ReinviteKind : std::int32_t { REINVITE_HOLD, REINVITE_RESUME, REINVITE_PLAIN };

    // The record of a transfer being offered, accepted or carried out.
    struct TransferContext {
        // Set by the first onTransferFailed() for this context.
        bool failureHandled = false;
        // The address this side calls: Refer-To of an offered transfer, or
        // this side's target of a dual transfer.
        SipAddress target;
        // The address sent in Refer-To.
        SipAddress referTarget;
        KDCallState preTransferState = IDLE;
        KDCallMode preTransferMode = KDCallMode_Idle;
        std::int32_t isDual = 0;
    };
    // The two ends of the implicit "refer" subscription (RFC 3515).
    class ReferSubscriptionInitiator;
    class ReferSubscriptionResponder;

    // Outgoing call, state IDLE.
    PointCall(const std::string& callId, const IEndpointInfo* endpointInfo, SIPSubType subType);
    // Incoming call for the INVITE the service holds, state RECV_RINGING. The
    // ring timer is the endpoint's to start.
    PointCall(const SipInviteService& service, const IEndpointInfo* endpointInfo,
              SIPSubType subType);
    ~PointCall() override;

    // "<unknown>" for 2, 6 and anything out of range.
    static const char* getStateName(KDCallState state);
    static const char* getModeName(KDCallMode mode);
    static bool isTransitionAllowed(KDCallState from, KDCallState to);
    // Active, RemoteHold, ActiveNoMedia and Loopback.
    static bool isActiveStateMode(KDCallMode mode);
    // "<<unknown>>" for a value outside the enumeration.
    static const char* ReasonToString(PrepareActiveStateReason reason);
    static const char* ReasonToString(UpdateActiveStateReason reason);

    // ---- overrides of Call
    bool IsLyncEmergencyCall() const override { return lyncEmergencyCall; }
    std::string GetLyncLocationInfo() const override { return lyncLocationInfo; }
    // Only in IDLE or FINISHED (or forced) does the base answer count; in
    // FINISHED the inactive dialogs are dropped once no client is left.
    bool isDeletable(bool force) override;
    // While no 2xx has been accepted and the call is not over.
    bool CanActivateDialog(Dialog* dialog) override;
    void onProvisionalStatus(SipReinviteClient* client, const SipStatusCode& status) override;

    // ---- operations added to Call
    virtual bool isCallFullyEstablished() const;
    // After every state change.
    virtual void onNewState() = 0;
    virtual void OnTransferAccepted() {}
    virtual void OnTransferRejected() {}
    virtual void OnTransferNegativeResponse() {}
    virtual bool PrepareBeforeLocalHold() { return false; }
    // The SDP of a session held by this side; `remoteHeld` when the far end
    // holds it as well.
    virtual PayloadPtr createHeldSession(bool remoteHeld) = 0;
    virtual PayloadPtr createActiveSession(bool isOffer) = 0;
    virtual PayloadPtr resumeActiveSession() = 0;
    virtual bool isHeldSession(const PayloadPtr& payload, bool isOffer) const = 0;
    virtual bool isActiveSession(const PayloadPtr& payload) const = 0;
    // A far end's re-offer this side refuses before looking into it, with the
    // status to answer (code 0: taken up as usual).
    virtual SipStatusCode refusedOffer(const PayloadPtr& /*offer*/) const;
    virtual void storeCurrentSession() {}
    virtual void restoreCurrentSession() {}
    virtual void cleanupStoredSession() {}
    // An incoming INVITE arrived; the offer may be empty.
    virtual void onInvite(const PayloadPtr& offer) = 0;
    virtual void onReinvite() = 0;
    virtual void onReinviteAccept() = 0;
    virtual void onReinviteCancel() = 0;
    virtual void onAck() {}
    virtual bool readyForActiveState() = 0;
    virtual bool prepareActiveState(PrepareActiveStateReason reason, bool remoteOffer) = 0;
    virtual bool updateActiveState(UpdateActiveStateReason reason, const PayloadPtr& remoteSdp,
                                   bool isOffer) = 0;
    virtual void startActiveState() = 0;
    virtual void SendVideoIFrame() {}
    virtual void OnCSTARequest(const std::shared_ptr<SipRequest>& /*request*/) {}
    virtual void OnCSTAResponse(const std::shared_ptr<SipRequest>& /*request*/,
                                const std::shared_ptr<SipResponse>& /*response*/) {}
    virtual void OnCSTAResponseFailed(const std::shared_ptr<SipRequest>& /*request*/) {}
    virtual void stopActiveState() = 0;
    virtual void cleanupActiveState() = 0;
    virtual void onMarkAsDeletable() = 0;
    virtual bool hasEmptySDP(const PayloadPtr& payload) const = 0;
    virtual PayloadPtr createEmptySession() = 0;
    virtual void onTransferOffered() = 0;
    virtual void process_cli_invite_successed(Dialog* /*dialog*/) {}
    virtual void doMute() {}
    virtual void doUnmute() {}

    // A queued CSTA INFO dropped unsent reaches OnCSTAResponseFailed with
    // the request it would have been.
    void onQueuedInfoDropped(const PayloadPtr& payload) override;

    // ---- call setup
    virtual bool Invite();
    virtual bool Answer();
    virtual bool Refuse(const SipStatusCode& status);
    // Adds the private error-code header with `errorCode` and `text`.
    virtual bool Refuse(const SipStatusCode& status, std::int32_t errorCode,
                        const std::string& text);
    virtual bool Redirect(const SipAddress& target, bool permanent);
    // The derived call's answer to startActiveState(): exactly one of them.
    virtual void onActiveStateSuccess();
    virtual void onActiveStateFailure();
    PayloadPtr OnInvitePayloadRequested(InviteClient* client) override;
    void onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) override;
    void onCliInviteSucceeded(Dialog* dialog, bool offerInResponse) override;
    void onCliInviteFinished(Dialog* dialog) override;
    void onCliInviteTimeout(Dialog* dialog) override;
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override;
    void onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) override;
    void onGenericFailure(SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override;
    void onSrvInvite(Dialog* dialog) override;
    void onSrvInviteCancelled(Dialog* dialog) override;
    void onSrvAck(Dialog* dialog) override;
    void onSrvAckTimeout(Dialog* dialog) override;
    void onRingTimerExpired(RingTimer* timer) override;

    // ---- teardown
    void doHangup(bool local, int errorCode, const std::string& text) override;
    void transitionToFinished();
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) override;
    void onReadyForNewClient() override;

    // ---- hold, resume and this side's re-INVITEs
    virtual bool Hold(KDCallState holdState);
    virtual bool Resume();
    virtual bool Reinvite();
    bool ICEReinvite();
    bool InternalReinvite(bool bICE);
    // Calls onPrepareForReinviteSuccess() at once unless overridden.
    virtual void prepareForReinvite();
    void onPrepareForReinviteSuccess();
    void onPrepareForReinviteFailure();
    void doHold();
    void doResume();
    bool start_pending_reinvite();
    void onReinviteSucceeded(SipReinviteClient* client, bool offerInResponse) override;
    void onReinviteFailed(SipReinviteClient* client, const SipStatusCode& status) override;
    void onReinviteTimeout(SipReinviteClient* client) override;
    // Makes a re-INVITE client current and sends `offer` (remembering the
    // kind for a retry after 491); false without an active dialog.
    bool sendReinvite(ReinviteKind kind, const PayloadPtr& offer);
    // The retry timer's expiry: the same kind of re-INVITE once more.
    void retryRefusedReinvite();

    // ---- the far end's re-INVITEs
    void ReinviteAccept();
    void ReinviteReject(const SipStatusCode& status);
    bool CanAcceptReinvite() const;
    void onSrvReinvite(Dialog* dialog) override;
    void onSrvReinviteAck(Dialog* dialog) override;
    void onSrvReinviteCancelled(Dialog* dialog) override;
    virtual void processSrvReinviteLocalHold(Dialog* dialog);
    virtual void processSrvReinviteRemoteHold(Dialog* dialog);
    virtual void processSrvReinviteResumeFromLocalHold(Dialog* dialog);
    virtual void processSrvReinviteActive(Dialog* dialog);
    // onSrvReinvite once the re-INVITE may be taken up.
    void HandleReinvite(Dialog* dialog);

    // ---- in-call INFO and OPTIONS
    // Asks the far end for a key frame (RFC 5168), now or once the call is
    // free; several requests while busy give one INFO.
    virtual void RequestFullIntraframeRefresh();
    void DoRequestFullIntraframeRefresh();
    void onInfo(Dialog* dialog) override;
    void onOptions(Dialog* dialog) override;
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override;
    void onInfoFailed(InfoClient* client) override;
    void onOptionsResponse(OptionsClient* client,
                           const std::shared_ptr<SipResponse>& response) override;
    void onOptionsFailed(OptionsClient* client) override;

    // ---- transfer by REFER, this side transferring
    virtual bool Transfer(const SipAddress& target);
    // nextCall must already be set up by the endpoint's call.
    virtual bool DualTransfer(const SipAddress& myTarget, const SipAddress& peerTarget);
    bool refer();
    // Places the call to the context's target on nextCall.
    void callTransferTarget();
    void onReferResponse(ReferClient* client,
                         const std::shared_ptr<SipResponse>& response) override;
    void onReferFailed(ReferClient* client) override;
    bool confirmTransferorSubscription(const std::shared_ptr<SipResponse>& response);
    bool createTransferorSubscription(const SipCSeq& cseq);
    void onNotify(Dialog* dialog) override;
    void onTransferSuccess(ClientSubscription* subscription);
    void OnReferSubscriptionInitiatorExpired(ClientSubscription* subscription);
    // The hold started for a transfer succeeded (or failed): the transfer
    // goes on (or ends).
    void onTransferHoldSucceeded();
    void onTransferHoldFailed();
    // Returns the call to where it was before the transfer; acts once per
    // context.
    void onTransferFailed();

    // ---- transfer offered by the far end
    void onRefer(Dialog* dialog) override;
    // `held` tells whether a hold re-INVITE was started.
    bool AcceptTransfer(bool& held);
    bool RejectTransfer();
    // Replaces a running refer timer.
    void startReferTimer(const zor::base::NtpTime& delay);
    void onReferTimerExpired();
    bool createTransfereeSubscription(const SipCallID& newCallId);
    // On the call carrying out the transfer: a NOTIFY to the transferor.
    void ReportSubscriptionStatus(const SipStatusCode& status) const;
    void InvalidateTransferAttempt(const SipStatusCode& status);
    void OnReferSubscriptionResponderExpired(ServerSubscription* subscription);
    SipAddress getTransferTargetAddress() const;
    std::string GetTransferTargetURL() const;
    std::string GetTransferTargetDisplayName() const;
    // The "refer" package for the REFER with that CSeq number.
    EventPackage ReferEventPackage(std::uint32_t cseq) const;

    // ---- state and mode primitives (no check against the table)
    void internalSetState(KDCallState newState);
    void setMode(KDCallMode newMode);
    void setNextMode(KDCallMode newMode);

    // In RECV_RINGING: stops the ring timer so the call is not refused
    // automatically.
    bool wait();
    // Replaces (and so cancels) any previous ring timer.
    void startRingTimer(const zor::base::NtpTime& duration);

    void SetUseRemoteOffer(bool flag) { useRemoteOffer = flag; }
    void SetLyncEmergencyCall(bool flag) { lyncEmergencyCall = flag; }
    void SetLyncLocationInfo(const std::string& text) { lyncLocationInfo = text; }

    KDCallState getState() const { return state; }
    KDCallMode getMode() const { return mode; }

    KDCallMode mode = KDCallMode_Idle;
    KDCallMode nextMode = KDCallMode_Invalid;
    KDCallMode previousMode = KDCallMode_Idle;
    PointCall* previousCall = nullptr;
    PointCall* nextCall = nullptr;
    KDCallState state;
    KDCallState previousState = IDLE;
    std::unique_ptr<TransferContext> transferContext;
    std::unique_ptr<zor::base::Timer> referTimer;
    bool pendingIntraframeRequest = false;
    bool pendingHold = false;
    bool pendingResume = false;
    bool pendingReinvite = false;
    bool pendingIceReinvite = false;
    bool useRemoteOffer = false;
    bool lyncEmergencyCall = false;
    std::string lyncLocationInfo;
    // A 491 to one of this side's re-INVITEs is retried after the
    // RFC 3261 section 14.1 delay, at most until the third refusal.
    ReinviteKind lastReinviteKind = REINVITE_PLAIN;
    int reinviteRefusals = 0;
    // The far end's re-INVITE came while ours waited for its retry: theirs
    // goes first, ours is asked for again once the call is established.
    bool reinviteDeferred = false;
    std::unique_ptr<zor::base::Timer> reinviteRetryTimer;
    CallSignal<Dialog*> infoReceived;
    CallSignal<InfoClient*, const std::shared_ptr<SipResponse>&> infoResponseReceived;
    CallSignal<InfoClient*> infoFailed;

protected:
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::sip
