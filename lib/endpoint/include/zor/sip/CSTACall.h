#pragma once

// The SIP call of a CSTA-only session: no SDP, the INVITE and the 200 OK of
// an incoming INVITE carry an application/csta+xml body, and every later
// document travels in INFO inside the dialog. It has its own small state
// machine in place of the point call's media states; the in-dialog
// requests, the responses to its own INFO and OPTIONS requests, the errors
// and the state notification are the derived class's.
//
// Everything runs on the SIP core's dispatcher thread.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/sip/Call.h"

class SipResponse;
class SipStatusCode;

namespace zor::log {
class Category;
}

namespace zor::sip {

class IEndpointInfo;
class SipInviteService;

class CSTACall : public Call {
public:
    enum State : std::int32_t {
        Invalid = 0,
        Id = 1,
        Inviting = 2,
        Receiving = 3,
        Established = 4,
        Finished = 5,
    };

    // Outgoing call to `remote` (empty: the address is set afterwards), state Id.
    CSTACall(const std::string& remote, const IEndpointInfo* endpointInfo);
    // Incoming call for the INVITE the service holds, state Receiving.
    CSTACall(const SipInviteService& service, const IEndpointInfo* endpointInfo);
    ~CSTACall() override;

    // "<unknown>" for a value outside the enumeration.
    static const char* getStateName(State state);
    static bool isTransitionAllowed(State from, State to);

    // Sends the INVITE carrying `body` (none when empty); only in state Id.
    // `sent` is told the INVITE's CSeq number each time the INVITE is made
    // (again after a challenge); it only records the number.
    bool invite(const std::string& body, InfoSent sent = {});
    // Answers the received INVITE with 200 and `body`; only in Receiving.
    // The ACK makes the call Established.
    bool answer(const std::string& body);
    // Refuses the received INVITE with `status`; only in Receiving.
    bool refuse(const SipStatusCode& status);

    // Logs, records the previous state, switches, and calls onNewState().
    void setState(State newState);

    State GetState() const { return state; }
    State GetPreviousState() const { return previousState; }

    // ---- overrides of Call
    bool IsCSTAEnabled() const override { return true; }
    bool IsTollanDualVideo() const override { return false; }
    bool AcceptsSdp() const override { return false; }
    bool AcceptsMediaControl() const override { return false; }
    bool isDeletable(bool force) override;
    void doHangup(bool local, int errorCode, const std::string& text) override;
    bool CanActivateDialog(Dialog* dialog) override;
    PayloadPtr OnInvitePayloadRequested(InviteClient* client) override;
    void onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) override;
    void onProvisionalStatus(SipReinviteClient*, const SipStatusCode&) override {}
    void onReinviteSucceeded(SipReinviteClient*, bool) override {}
    void onReinviteTimeout(SipReinviteClient*) override {}
    void onReinviteFailed(SipReinviteClient*, const SipStatusCode&) override {}
    void onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) override;
    void onCliInviteSucceeded(Dialog* dialog, bool remoteOffer) override;
    void onSrvInviteCancelled(Dialog* dialog) override;
    void onSrvAck(Dialog* dialog) override;
    void onReferResponse(ReferClient*, const std::shared_ptr<SipResponse>&) override {}
    void onReferFailed(ReferClient*) override {}
    void onRingTimerExpired(RingTimer*) override {}

    // ---- for the derived class
    // After every state change.
    virtual void onNewState() = 0;
    // With the 2xx that established the call.
    virtual void onCliInviteResponse(const std::shared_ptr<SipResponse>& response) = 0;

protected:
    State state;
    State previousState = Id;
    std::string inviteBody;
    InfoSent inviteSent;
    zor::log::Category* m_cstaLog;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::sip
