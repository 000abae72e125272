#pragma once

// The least concrete endpoint call: every media hook of the point call does
// nothing and answers success, so a test drives the call's state by hand
// (internalSetState, setMode) or through a real SIP exchange.

#include <string>
#include <vector>

#include "endpoint/EndpointCall.h"

namespace endpoint::test {

class TestCall : public EndpointCall {
public:
    using EndpointCall::EndpointCall;

    // The state names seen by onNewState, in order.
    std::vector<std::string> states;

    void onNewState() override;

    void doHangup(bool local, int errorCode, const std::string& text) override;
    void onUpdatedContext() override {}
    void onError(Error /*error*/) override {}
    PayloadPtr OnInvitePayloadRequested(InviteClient*) override { return nullptr; }
    void onSipTransportSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    void onSipLocalAddressSelected(zor::sip::SipInviteClient*, const zor::sip::Hop&) override {}
    bool retryOnIncompatibleTransportProtocol() override { return false; }
    PayloadPtr createHeldSession(bool) override { return nullptr; }
    PayloadPtr createActiveSession(bool) override { return nullptr; }
    PayloadPtr resumeActiveSession() override { return nullptr; }
    bool isHeldSession(const PayloadPtr&, bool) const override { return false; }
    bool isActiveSession(const PayloadPtr&) const override { return false; }
    void onInvite(const PayloadPtr&) override {}
    void onReinvite() override {}
    void onReinviteAccept() override {}
    void onReinviteCancel() override {}
    bool readyForActiveState() override { return true; }
    bool prepareActiveState(PrepareActiveStateReason, bool) override { return true; }
    bool updateActiveState(UpdateActiveStateReason, const PayloadPtr&, bool) override {
        return true;
    }
    void startActiveState() override {}
    void stopActiveState() override {}
    void cleanupActiveState() override {}
    void onMarkAsDeletable() override { EndpointCall::onMarkAsDeletable(); }
    bool hasEmptySDP(const PayloadPtr&) const override { return false; }
    PayloadPtr createEmptySession() override { return nullptr; }
    void onTransferOffered() override {}
    std::shared_ptr<t140::TextManager> GetTextManager() const override { return {}; }
};

}  // namespace endpoint::test
