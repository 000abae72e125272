/*
 * Turns the hooks of a call into short strings, so a test can compare what happened, and in which
 * order, with a plain list. Each recorded entry is the hook's name followed by its codes or the
 * letter of its dialog. Hooks that end a client's work in failure, or bring the response to an
 * INFO, OPTIONS or REFER, also delete that client, as the call is its owner's side of the
 * exchange. The service at the end connects this to a server by making a call for an incoming
 * INVITE and handing out its acceptor.
 */
#pragma once

// A call that records every hook it receives, and the endpoint's INVITE
// service that makes one for each INVITE.

#include <memory>
#include <string>
#include <vector>

#include "FakeEndpointInfo.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

// The inherited constructors are used as they are. A test steers the call through canActivate and
// invitePayload, lets the stack run, then compares Take() with the expected events.
class RecordingCall : public Call {
public:
    using Call::Call;
    using Call::releaseLater;

    // Starts an INVITE client as the current client (as the point call does).
    std::shared_ptr<InviteClient> StartInvite();

    // Flags are written as 0 or 1: a local hangup with code 0 and text "bye" gives "doHangup 1 0
    // bye". An empty text leaves a trailing space that the expected string needs too.
    void doHangup(bool local, int errorCode, const std::string& text) override {
        Record("doHangup " + std::to_string(local) + " " + std::to_string(errorCode) + " " + text);
    }
    void onUpdatedContext() override { Record("onUpdatedContext"); }
    void onError(Error error) override { Record("onError " + std::to_string(error)); }
    // Not recorded, so a test sees the effect of a refusal only through the hooks that follow.
    bool CanActivateDialog(Dialog* /*dialog*/) override { return canActivate; }
    // Recorded ahead of the base class's handling, so events caused by that handling come after
    // this one in the list.
    void onReadyForNewClient() override {
        Record("onReadyForNewClient");
        Call::onReadyForNewClient();
    }
    PayloadPtr OnInvitePayloadRequested(InviteClient* /*client*/) override { return invitePayload; }
    // The entry is made first and the client deleted last; `client` must not be used after
    // deleteClient. The other hooks that delete follow the same order.
    void onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) override {
        Record("onConnectionError " + std::to_string(error));
        deleteClient(client);
    }
    void onGenericFailure(SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override {
        Record("onGenericFailure " + std::to_string(response->GetStatus().GetCode()));
        deleteClient(client);
    }
    // This hook and the next leave no entry, so expected lists need not mention the choice of
    // transport and local address.
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    // A provisional status is not final, so the client stays for the answer still to come.
    void onProvisionalStatus(SipReinviteClient*, const SipStatusCode& status) override {
        Record("onProvisionalStatus " + std::to_string(status.GetCode()));
    }
    // Success does not delete the client here, unlike the timeout and failure hooks below.
    void onReinviteSucceeded(SipReinviteClient*, bool remoteOffer) override {
        Record("onReinviteSucceeded " + std::to_string(remoteOffer));
    }
    void onReinviteTimeout(SipReinviteClient* client) override {
        Record("onReinviteTimeout");
        deleteClient(client);
    }
    void onReinviteFailed(SipReinviteClient* client, const SipStatusCode& status) override {
        Record("onReinviteFailed " + std::to_string(status.GetCode()));
        deleteClient(client);
    }
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    // The onCli hooks get a dialog and not a client, so they only record. A 180 on the first
    // dialog seen gives "onCliInviteProvisional A 180"; a forked answer on another dialog shows up
    // as "B".
    void onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) override {
        Record("onCliInviteProvisional " + Name(dialog) + " " + std::to_string(status.GetCode()));
    }
    void onCliInviteSucceeded(Dialog* dialog, bool remoteOffer) override {
        Record("onCliInviteSucceeded " + Name(dialog) + " " + std::to_string(remoteOffer));
    }
    void onCliInviteFinished(Dialog* dialog) override {
        Record("onCliInviteFinished " + Name(dialog));
    }
    void onCliInviteTimeout(Dialog* dialog) override {
        Record("onCliInviteTimeout " + Name(dialog));
    }
    void onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) override {
        Record("onCliInviteFailed " + Name(dialog) + " " +
               std::to_string(response->GetStatus().GetCode()));
    }
    void onSrvInvite(Dialog* dialog) override { Record("onSrvInvite " + Name(dialog)); }
    void onSrvInviteCancelled(Dialog* dialog) override {
        Record("onSrvInviteCancelled " + Name(dialog));
    }
    void onSrvAck(Dialog* dialog) override { Record("onSrvAck " + Name(dialog)); }
    void onSrvAckTimeout(Dialog* dialog) override { Record("onSrvAckTimeout " + Name(dialog)); }
    void onSrvReinvite(Dialog* dialog) override { Record("onSrvReinvite " + Name(dialog)); }
    void onSrvReinviteAck(Dialog* dialog) override { Record("onSrvReinviteAck " + Name(dialog)); }
    void onBye(Dialog* dialog, const std::shared_ptr<SipRequest>&) override {
        Record("onBye " + Name(dialog));
    }
    void onInfo(Dialog* dialog) override { Record("onInfo " + Name(dialog)); }
    void onOptions(Dialog* dialog) override { Record("onOptions " + Name(dialog)); }
    void onRefer(Dialog* dialog) override { Record("onRefer " + Name(dialog)); }
    void onNotify(Dialog* dialog) override { Record("onNotify " + Name(dialog)); }
    // Any response ends the INFO exchange here, an error status as well as a 200; onInfoFailed is
    // the path with no response to report. OPTIONS and REFER work alike.
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) override {
        Record("onInfoResponse " + std::to_string(response->GetStatus().GetCode()));
        deleteClient(client);
    }
    void onInfoFailed(InfoClient* client) override {
        Record("onInfoFailed");
        deleteClient(client);
    }
    void onOptionsResponse(OptionsClient* client,
                           const std::shared_ptr<SipResponse>& response) override {
        Record("onOptionsResponse " + std::to_string(response->GetStatus().GetCode()));
        deleteClient(client);
    }
    void onOptionsFailed(OptionsClient* client) override {
        Record("onOptionsFailed");
        deleteClient(client);
    }
    void onReferResponse(ReferClient* client,
                         const std::shared_ptr<SipResponse>& response) override {
        Record("onReferResponse " + std::to_string(response->GetStatus().GetCode()));
        deleteClient(client);
    }
    void onReferFailed(ReferClient* client) override {
        Record("onReferFailed");
        deleteClient(client);
    }
    void onRingTimerExpired(RingTimer*) override { Record("onRingTimerExpired"); }
    // A null payload is recorded as empty text, so the entry then ends in the space after the
    // name.
    void onQueuedInfoDropped(const PayloadPtr& payload) override {
        Record("onQueuedInfoDropped " + (payload ? payload->GetData() : std::string()));
    }

    // "A", "B", ... in the order the dialogs were first seen; "?" for null.
    std::string Name(const Dialog* dialog);
    void Record(std::string event) { events.push_back(std::move(event)); }
    // The events recorded since the last call, then forgets them.
    std::vector<std::string> Take();

    // Answer for every dialog that asks; set it to false to refuse activation.
    bool canActivate = true;
    // Handed to each INVITE client that asks for a body; null until a test sets it.
    PayloadPtr invitePayload;
    std::vector<std::string> events;
    // The index is the letter, so entries must not be removed or reordered. Take leaves this list
    // alone, and a dialog keeps its letter across calls to Take.
    std::vector<const Dialog*> seen;
};

// The endpoint's INVITE service as the endpoint runs it: a new call for
// each INVITE, whose dialog takes the INVITE.
class CallMakingInviteService : public SipInviteService {
public:
    // The endpoint is kept as a plain pointer and passed to each new call, so it must outlive the
    // service.
    CallMakingInviteService(SipStandaloneServer& server, FakeEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    // Lets every INVITE through to CreateInviteRequestAcceptor; the call made there decides how it
    // is answered.
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(200);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    // Only the call of the latest INVITE; null before the first one.
    std::unique_ptr<RecordingCall> call;

private:
    FakeEndpointInfo* m_endpoint;
};

}  // namespace zor::sip::test
