#pragma once

// A SIP call to a Microsoft UC conference focus, without media. It keeps a
// small state of its own beside its dialogs, passes the C3P requests and the
// responses its owner must read to the owner (APPService), and answers every
// other in-dialog request itself: 488 for what it does not support, 415 for
// an unusable INFO body.
//
// Bound to the dispatcher that runs the SIP stack. The owner holds the
// session and releases it only outside the session's callbacks.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/KDTError.h"
#include "zor/base/SequenceGuard.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipRemoteEndpoint.h"

class SipRequest;
class SipResponse;
class SipStatusCode;

namespace zor::msproto {

// The owner of a focus session (the Lync user session).
class APPService {
public:
    // A C3P request of the focus; answered later through SendC3PResponse.
    virtual void onRequest(std::shared_ptr<SipRequest> request) = 0;
    virtual void SendC3PResponse(std::shared_ptr<SipRequest> request, const std::string& body) = 0;
    // A success response to `request`.
    virtual void onResponse(std::shared_ptr<SipRequest> request,
                            std::shared_ptr<SipResponse> response) = 0;
    // `request` failed with `status`; an empty request for a C3P request
    // dropped unsent.
    virtual void onResponseFailed(std::shared_ptr<SipRequest> request,
                                  const SipStatusCode& status) = 0;
    // The INVITE was answered with a failure within a dialog.
    virtual void onInviteFailed(const SipStatusCode& status) = 0;
    virtual void onNewState() = 0;
    virtual void onError(KDTError error) = 0;
    virtual ~APPService() = default;
};

// The engine error code (KDTError) of a call error; false for one that is
// not reported.
bool MapCallError(int error, long& code);

class ConfSession : public zor::sip::Call {
public:
    enum State : std::int32_t {
        Invalid = 0,
        Idle = 1,         // outgoing, no INVITE yet
        Connecting = 2,   // INVITE sent, no answer yet
        Receiving = 3,    // incoming INVITE not answered yet
        Established = 4,  // the dialog is early or confirmed
        Finished = 5,     // nothing more is sent
    };

    static const char* StateName(State state);

    // Incoming, for the INVITE `service` handles.
    ConfSession(const zor::sip::SipInviteService& service, APPService* owner,
                const std::string& logCategory);
    // Outgoing; an empty Call-ID gets a generated one.
    ConfSession(const std::string& callId, APPService* owner, const std::string& logCategory,
                const zor::sip::IEndpointInfo* endpointInfo);
    ~ConfSession() override;

    State GetState() const { return m_state; }
    State GetPreviousState() const { return m_previousState; }

    virtual bool Init(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    void setState(State state);
    // Rejects the pending incoming INVITE; false outside Receiving or
    // without a dialog.
    bool refuse(const SipStatusCode& status);

    void doHangup(bool local, int errorCode, const std::string& text) override;
    void onUpdatedContext() override {}
    void onError(Error /*error*/) override {}
    bool CanActivateDialog(Dialog* dialog) override;
    PayloadPtr OnInvitePayloadRequested(InviteClient* client) override;
    void onConnectionError(zor::sip::SipInviteClient* client,
                           zor::sip::SipFullClient::ConnectionError error) override;
    void onGenericFailure(zor::sip::SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override;
    void onSipTransportSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    void onSipLocalAddressSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    void onProvisionalStatus(zor::sip::SipReinviteClient*, const SipStatusCode&) override {}
    void onReinviteSucceeded(zor::sip::SipReinviteClient*, bool) override {}
    void onReinviteTimeout(zor::sip::SipReinviteClient*) override {}
    void onReinviteFailed(zor::sip::SipReinviteClient*, const SipStatusCode&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    void onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) override;
    void onCliInviteSucceeded(Dialog* dialog, bool remoteOffer) override;
    void onCliInviteFinished(Dialog* dialog) override;
    void onCliInviteTimeout(Dialog* dialog) override;
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override;
    void onSrvInvite(Dialog* dialog) override;
    void onSrvInviteCancelled(Dialog* dialog) override;
    void onSrvAck(Dialog* dialog) override;
    void onSrvAckTimeout(Dialog*) override {}
    void onSrvReinvite(Dialog* dialog) override;
    void onSrvReinviteAck(Dialog* dialog) override;
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) override;
    void onInfo(Dialog* dialog) override;
    void onOptions(Dialog* dialog) override;
    void onRefer(Dialog* dialog) override;
    void onNotify(Dialog* dialog) override;
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override;
    // An INFO left unanswered fails (408) with the C3P requests queued
    // behind it, which are dropped unsent.
    void onInfoFailed(InfoClient* client) override;
    void onOptionsResponse(OptionsClient* client,
                           const std::shared_ptr<SipResponse>& response) override;
    void onOptionsFailed(OptionsClient* client) override;
    void onReferResponse(ReferClient*, const std::shared_ptr<SipResponse>&) override {}
    void onReferFailed(ReferClient*) override {}
    void onRingTimerExpired(RingTimer*) override {}
    // A C3P request that could not be sent is reported as failed (481).
    void onQueuedInfoDropped(const PayloadPtr& payload) override;

    virtual void onCliInviteResponse(const std::shared_ptr<SipResponse>& response);

protected:
    // The INVITE body (application/cccp+xml); empty for none.
    std::string m_inviteBody;
    APPService* m_owner;
    zor::base::SequenceGuard m_sequence;

private:
    // A response of an INFO or OPTIONS client, then the client is deleted.
    void ClientResponse(zor::sip::SipClient* client, const std::shared_ptr<SipRequest>& request,
                        const std::shared_ptr<SipResponse>& response);
    void ClientFailed(zor::sip::SipClient* client, const std::shared_ptr<SipRequest>& request);
    const char* Id() const { return callId.c_str(); }
    // An INVITE that failed with no response to report: the owner hears the
    // engine's code of `error` (nothing for none).
    void ReportError(Error error);

    State m_state;
    State m_previousState = Invalid;
    zor::sip::SipRemoteEndpoint m_remoteEndpoint;
};

}  // namespace zor::msproto
