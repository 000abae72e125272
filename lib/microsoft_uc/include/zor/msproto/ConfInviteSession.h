#pragma once

// A conference invitation: an INVITE whose body (application/ms-conf-invite+xml)
// names a conference focus and a conversation. Incoming ones ring until the
// owner accepts or refuses them; outgoing ones end unanswered after 180 s.
// Reports to an optional AppInviteService owner and to the protocol event
// handlers on its own event source.
//
// Bound to the dispatcher that runs the SIP stack; the session never deletes
// itself and owns its timer, so the timer cannot outlive it.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/msproto/AppInviteService.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipRemoteEndpoint.h"

namespace zor::msproto {

class ConfInviteSession;

// What an invitation document names. Flags once set stay set; for the texts
// the last element wins.
struct InvitationDocument {
    std::string focusUri;
    std::string conversationId;
    bool audio = false;
    bool video = false;
    bool im = false;
};

// Reads the document's root children by local name, in any namespace; false
// when the text has no root element.
bool ReadInvitationDocument(const std::string& text, InvitationDocument& document);

// Ends an unanswered outgoing invitation.
class InvitationTimer : public zor::base::Timer {
public:
    explicit InvitationTimer(ConfInviteSession* session);
    ~InvitationTimer() override;

protected:
    void OnExpired() override;

private:
    ConfInviteSession* m_session;
};

class ConfInviteSession : public zor::sip::Call, public ProtoEventSource {
public:
    enum State : std::int32_t {
        Invalid = 0,
        Idle = 1,
        Connecting = 2,   // INVITE sent, or accepted and awaiting the ACK
        Receiving = 3,
        Established = 4,
        Finished = 5,
    };
    static constexpr unsigned long long kInvitationTimeoutMs = 180000;

    // Incoming, for the INVITE `service` handles.
    ConfInviteSession(const zor::sip::SipInviteService& service, AppInviteService* owner);
    // Outgoing; no owner and no timer.
    ConfInviteSession(const std::string& callId, const zor::sip::IEndpointInfo* endpointInfo);
    ~ConfInviteSession() override;

    State GetState() const { return m_state; }
    State GetPreviousState() const { return m_previousState; }
    bool AudioAvailable() const { return m_audio; }
    bool VideoAvailable() const { return m_video; }
    bool InstantMessagingAvailable() const { return m_im; }
    const std::string& FocusUri() const { return m_focusUri; }
    const std::string& ConversationId() const { return m_conversationId; }
    void SetAudioAvailable(bool on) { m_audio = on; }
    void SetVideoAvailable(bool on) { m_video = on; }
    // The registration's domain; a focus outside it is refused by Init.
    void SetRegistrationDomain(std::string domain) { m_domain = std::move(domain); }

    // Reads the invitation; false when it is unusable.
    bool Init(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    std::string ConstructXMLInvite(const std::string& focusUri,
                                   const std::string& conversationId) const;
    bool Invite(const std::string& body);
    void Accept();
    bool Refuse(const SipStatusCode& status);
    void Bye();
    void OnInvitationTimeout();

    void doHangup(bool local, int errorCode, const std::string& text) override;
    void onUpdatedContext() override {}
    void onError(Error error) override;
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
    void onSrvAckTimeout(Dialog* dialog) override;
    void onSrvReinvite(Dialog* dialog) override;
    void onSrvReinviteAck(Dialog* dialog) override;
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) override;
    void onInfo(Dialog* dialog) override;
    void onOptions(Dialog* dialog) override;
    void onRefer(Dialog* dialog) override;
    void onNotify(Dialog* dialog) override;
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override;
    void onInfoFailed(InfoClient* client) override;
    void onOptionsResponse(OptionsClient* client,
                           const std::shared_ptr<SipResponse>& response) override;
    void onOptionsFailed(OptionsClient* client) override;
    void onReferResponse(ReferClient*, const std::shared_ptr<SipResponse>&) override {}
    void onReferFailed(ReferClient*) override {}
    void onRingTimerExpired(RingTimer*) override {}

    virtual void onCliInviteResponse(const std::shared_ptr<SipResponse>& response);

    // Whether `uri` is a sip or sips URI whose host is `domain` or inside it.
    static bool FocusInDomain(const std::string& uri, const std::string& domain);

private:
    void setState(State state);
    void StopTimer();
    void ClientResponse(zor::sip::SipClient* client, const std::shared_ptr<SipRequest>& request,
                        const std::shared_ptr<SipResponse>& response);
    const char* Id() const { return callId.c_str(); }

    State m_state;
    State m_previousState = Invalid;
    std::string m_inviteBody;
    bool m_audio;
    bool m_video;
    bool m_im = false;
    std::string m_focusUri;
    std::string m_conversationId;
    std::string m_domain;
    zor::sip::SipRemoteEndpoint m_remoteEndpoint;
    AppInviteService* m_owner;
    std::unique_ptr<InvitationTimer> m_timer;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::msproto
