/*
 * Puts the point call's real request handling under a recording test call and supplies the fixture
 * that places such calls. FullCall overrides the in-dialog callbacks to run PointCall's code, and
 * the endpoint hooks which that code reaches record a line beginning with "hook". A test gets a
 * call from EstablishedFull(), which builds it with MakeFull(), places it and lets bob answer;
 * FromBobWith() then makes bob's requests in its active dialog. The fixture owns the calls through
 * `outgoing`, tests hold plain pointers. MakeFull() does not enter the loop by itself, so its
 * caller has to.
 */
#pragma once

// The test point call with the point call's own handling of in-dialog
// INFO, OPTIONS, REFER and NOTIFY (and the outcomes of its INFO, OPTIONS and
// REFER requests), recording the endpoint hooks those reach.

#include <functional>
#include <memory>
#include <string>

#include "TestPointCall.h"

namespace zor::sip::test {

class FullCall : public TestPointCall {
public:
    using TestPointCall::TestPointCall;

    // Naming PointCall calls its version directly and passes over the one in TestPointCall; an
    // unqualified call would recurse for ever. The overrides below work in the same way.
    void onInfo(Dialog* dialog) override { PointCall::onInfo(dialog); }
    void onOptions(Dialog* dialog) override { PointCall::onOptions(dialog); }
    void onRefer(Dialog* dialog) override { PointCall::onRefer(dialog); }
    void onNotify(Dialog* dialog) override { PointCall::onNotify(dialog); }
    void onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& r) override {
        PointCall::onInfoResponse(client, r);
    }
    void onInfoFailed(InfoClient* client) override { PointCall::onInfoFailed(client); }
    void onOptionsResponse(OptionsClient* client, const std::shared_ptr<SipResponse>& r) override {
        PointCall::onOptionsResponse(client, r);
    }
    void onOptionsFailed(OptionsClient* client) override { PointCall::onOptionsFailed(client); }
    void onReferResponse(ReferClient* client, const std::shared_ptr<SipResponse>& r) override {
        PointCall::onReferResponse(client, r);
    }
    void onReferFailed(ReferClient* client) override { PointCall::onReferFailed(client); }

    void SendVideoIFrame() override { Record("hook SendVideoIFrame"); }
    void OnCSTARequest(const std::shared_ptr<SipRequest>& request) override {
        // The shared pointer keeps the request alive after the callback, so a test can look at it
        // later. The next CSTA hook replaces it.
        lastCstaRequest = request;
        Record("hook OnCSTARequest " + request->GetMethod().GetToken());
    }
    void OnCSTAResponse(const std::shared_ptr<SipRequest>& request,
                        const std::shared_ptr<SipResponse>& response) override {
        lastCstaRequest = request;
        // An INFO answered with 200 is recorded as "hook OnCSTAResponse INFO 200".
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
        // Runs inside the callback and after the record, so the offer comes before whatever the
        // handler causes. Without a handler the transfer just stays offered.
        if (onOffered) {
            onOffered(this);
        }
    }
    bool setRemoteAddress(const std::string& uri, const std::string& displayName) override {
        Record("hook setRemoteAddress " + uri);
        // The attempt is recorded even when it is refused. With acceptsAddress false PointCall is
        // not reached, so the old address stays.
        return acceptsAddress && PointCall::setRemoteAddress(uri, displayName);
    }

    bool acceptsAddress = true;
    // What the endpoint does with an offered transfer.
    std::function<void(FullCall*)> onOffered;
    std::shared_ptr<SipRequest> lastCstaRequest;
};

class PointCallRequestFixture : public PointCallFixture {
protected:
    // An outgoing call kept by the fixture, not yet placed.
    FullCall* MakeFull(const std::string& callId) {
        auto call = std::make_unique<FullCall>(callId, &endpoint, SIP_STANDARD);
        call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
        call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
        call->setRemoteAddress("sip:bob@192.0.2.2", "");
        // Drops the record that setting bob's address has just made, so tests start with an empty
        // list.
        call->Take();
        // Taken before the move, which leaves `call` empty.
        FullCall* raw = call.get();
        outgoing.push_back(std::move(call));
        return raw;
    }

    // An outgoing call answered by bob (tag "b1") with active media.
    FullCall* EstablishedFull(const std::string& callId = "out-1") {
        FullCall* call = OnLoop([&] { return MakeFull(callId); });
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        // Kept so that a test can send further responses to the same INVITE.
        lastInvite = LastSent("INVITE");
        EXPECT_TRUE(
            DeliverResponse(Reply(lastInvite, 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
        OnLoop([&] {
            EXPECT_EQ(call->state, ESTABLISHED);
            call->Take();
        });
        return call;
    }

    // Bob's request in the call's active dialog with the given extra header
    // lines and body.
    std::shared_ptr<SipRequest> FromBobWith(PointCall* call, const std::string& method, int cseq,
                                            const std::string& extraLines,
                                            const std::string& body) {
        return OnLoop([&] {
            // Needs a call with an active dialog, as both pointers are followed unchecked.
            return PeerRequest(method, *call->activeDialog->GetContext(), cseq, extraLines, body);
        });
    }
};

}  // namespace zor::sip::test
