#pragma once

// A small standalone client for the full-client tests: sends a MESSAGE in a
// generic transaction, takes 2xx as success and hands failures to the base's
// OnNegative; records what its owner would hear.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipTransactionCallbacks.h"

namespace zor::sip::test {

// A small standalone client: sends its request in a generic transaction,
// takes 2xx as success and hands failures to the base's OnNegative.
class TestClient : public SipFullClient {
public:
    explicit TestClient(std::shared_ptr<SipCallContext> context)
        : SipFullClient(std::move(context)),
          m_callback(std::make_shared<SipFullClientTransactionCallback<TestClient>>(this)) {}
    ~TestClient() override { m_safety.SetNotAlive(); }

    void onFirstHopAvailable() override {
        events.push_back("send");
        m_request = CreateRequest(SipMethod::MESSAGE);
        SwitchToClientState(REQUEST_SENT);
        auto* transaction = new SipClientGenericTransaction(m_request, context->remote.hop,
                                                            context->authentication, m_callback);
        transaction->Start();
    }
    void onConnectionError(ConnectionError error) override {
        errors.push_back(error);
        if (onError) {
            onError();
        }
    }
    void OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) override {}
    void OnSipLocalAddressSelected(const Hop&) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>& response) override {
        failures.push_back(response->GetStatus().GetCode());
    }
    void OnUnhandledRedirect(const std::shared_ptr<SipResponse>& response) override {
        events.push_back("unhandledRedirect");
        SipFullClient::OnUnhandledRedirect(response);
    }
    void OnRequestFailure(const std::shared_ptr<SipResponse>& response) override {
        events.push_back("requestFailure");
        SipFullClient::OnRequestFailure(response);
    }
    bool RetryOnIncompatibleTransportProtocol() const override { return retry488; }

    // From the adaptor.
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
        if (response->GetStatus().IsSuccess()) {
            SwitchToClientState(ACCEPTED);
            return;
        }
        SwitchToClientState(NEGATIVE_FINISHED);
        OnNegative(response);
    }
    void OnFailed() {
        events.push_back("failed");
        SwitchToClientState(NEGATIVE_FINISHED);
        ObtainAnotherFirstHop();
    }

    std::vector<std::string> events;
    std::vector<ConnectionError> errors;
    std::vector<int> failures;
    bool retry488 = false;
    std::function<void()> onError;

private:
    std::shared_ptr<SipFullClientTransactionCallback<TestClient>> m_callback;
};

}  // namespace zor::sip::test
