#pragma once

// A call that records every hook it receives, and a fixture that runs it on
// the simulated clock against the fake core: outgoing INVITEs are answered by
// hand-made responses, requests of the peer are routed as the core would
// (server transactions, dialog servers, dialog-setup servers, servers).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UaTestSupport.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {

class RecordingCall : public Call {
public:
    using Call::Call;
    using Call::releaseLater;

    // Starts an INVITE client as the current client (as the point call does).
    std::shared_ptr<InviteClient> StartInvite() {
        auto client = std::make_shared<InviteClient>(this);
        currentClient = client;
        client->Start();
        return client;
    }

    void doHangup(bool local, int errorCode, const std::string& text) override {
        Record("doHangup " + std::to_string(local) + " " + std::to_string(errorCode) + " " + text);
    }
    void onUpdatedContext() override { Record("onUpdatedContext"); }
    void onError(Error error) override { Record("onError " + std::to_string(error)); }
    bool CanActivateDialog(Dialog* /*dialog*/) override { return canActivate; }
    void onReadyForNewClient() override {
        Record("onReadyForNewClient");
        Call::onReadyForNewClient();
    }
    PayloadPtr OnInvitePayloadRequested(InviteClient* /*client*/) override { return invitePayload; }
    void onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) override {
        Record("onConnectionError " + std::to_string(error));
        deleteClient(client);
    }
    void onGenericFailure(SipInviteClient* client,
                          const std::shared_ptr<SipResponse>& response) override {
        Record("onGenericFailure " + std::to_string(response->GetStatus().GetCode()));
        deleteClient(client);
    }
    void onSipTransportSelected(SipInviteClient*, const Hop&) override {}
    void onSipLocalAddressSelected(SipInviteClient*, const Hop&) override {}
    void onProvisionalStatus(SipReinviteClient*, const SipStatusCode& status) override {
        Record("onProvisionalStatus " + std::to_string(status.GetCode()));
    }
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
    void onQueuedInfoDropped(const PayloadPtr& payload) override {
        Record("onQueuedInfoDropped " + (payload ? payload->GetData() : std::string()));
    }

    // "A", "B", ... in the order the dialogs were first seen; "?" for null.
    std::string Name(const Dialog* dialog) {
        if (dialog == nullptr) {
            return "?";
        }
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == dialog) {
                return std::string(1, static_cast<char>('A' + i));
            }
        }
        seen.push_back(dialog);
        return std::string(1, static_cast<char>('A' + seen.size() - 1));
    }
    void Record(std::string event) { events.push_back(std::move(event)); }
    // The events recorded since the last call, then forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    bool canActivate = true;
    PayloadPtr invitePayload;
    std::vector<std::string> events;
    std::vector<const Dialog*> seen;
};

// The endpoint's INVITE service as the endpoint runs it: a new call for
// each INVITE, whose dialog takes the INVITE.
class CallMakingInviteService : public SipInviteService {
public:
    CallMakingInviteService(SipStandaloneServer& server, FakeEndpointInfo* endpoint)
        : SipInviteService(server), m_endpoint(endpoint) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(200);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        call = std::make_unique<RecordingCall>(*this, m_endpoint, SIP_STANDARD);
        return call->getInviteRequestAcceptorPtr();
    }
    std::unique_ptr<RecordingCall> call;

private:
    FakeEndpointInfo* m_endpoint;
};

class CallFixture : public UaFixture {
protected:
    void TearDown() override {
        OnLoop([&] { calls.clear(); });
        // The graveyards and ready timers of the calls are gone with them;
        // let the transaction layer finish what it still runs.
        UaFixture::TearDown();
    }

    // An outgoing call from alice to bob, kept by the fixture.
    RecordingCall* NewOutgoingCall(const std::string& callId = "") {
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

    // Routes a request of the peer as the core does; false when nothing
    // takes it.
    bool DeliverRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
        if (DeliverToServerTransaction(hop, request)) {
            return true;
        }
        return OnLoop([&] {
            for (auto* registry :
                 {&core->dialogServers, &core->dialogSetupServers, &core->servers}) {
                for (SipRequestHandler* handler : std::set<SipRequestHandler*>(*registry)) {
                    if (registry->count(handler) != 0 && handler->MatchRequest(request)) {
                        handler->OnRequest(hop, request);
                        return true;
                    }
                }
            }
            return false;
        });
    }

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
                                            const std::string& body = "") {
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

    // The last request of that method sent so far.
    std::shared_ptr<SipRequest> LastSent(const std::string& method) const {
        auto list = SentRequests(method);
        return list.empty() ? nullptr : list.back();
    }

    std::vector<std::unique_ptr<RecordingCall>> calls;

private:
    int m_branches = 0;
};

}  // namespace zor::sip::test
