/*
 * Declares a client that sends a SUBSCRIBE for one event package and accepts one media type for
 * it. The nested callback overrides the three transaction outcomes (provisional, final, failed),
 * and the client has a public handler of the same name for each. Subclasses get their own view of
 * the result through the protected virtual hooks.
 */
#pragma once

// SUBSCRIBE outside a dialog (RFC 6665 §4.1): the first final response
// turns the client's context into the subscription dialog's.

#include <memory>

#include "zor/sip/EventPackage.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipFullClient.h"
#include "zor/sip/SipTransactionCallbacks.h"

// Declared before the namespace opens: inside zor::sip these lines would introduce new, unrelated
// types.
class SipAuthentication;
class SipMediaType;
class SipResponse;
class SipURL;

namespace zor::sip {

class IEndpointInfo;

class SipSubscribeClient : public SipFullClient {
public:
    // Inherits the base's constructors and adds no state of its own, only the three overrides.
    class Callback : public SipFullClientTransactionCallback<SipSubscribeClient> {
    public:
        using SipFullClientTransactionCallback<
            SipSubscribeClient>::SipFullClientTransactionCallback;
        void OnProvisionalResponse(const std::shared_ptr<SipResponse>& response) override;
        void OnFinalResponse(const std::shared_ptr<SipResponse>& response) override;
        void OnFailed() override;
    };

    // A subscription to one's own address.
    SipSubscribeClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                       const SipContact& contact, const SipURL* proxy,
                       const std::shared_ptr<SipAuthentication>& authentication);
    // Takes the target separately, for a subscription to an address other than one's own; it comes
    // before the proxy.
    SipSubscribeClient(const IEndpointInfo* endpointInfo, const SipAddress& address,
                       const SipContact& contact, const SipAddress& target, const SipURL* proxy,
                       const std::shared_ptr<SipAuthentication>& authentication);
    ~SipSubscribeClient() override;

    void SendSubscribe(const EventPackage& package,
                       const std::shared_ptr<SipMediaType>& acceptType);

    void OnProvisionalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFinalResponse(const std::shared_ptr<SipResponse>& response);
    void OnFailed();

    void onFirstHopAvailable() override;
    void OnSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void OnSipLocalAddressSelected(const Hop& hop) override;

protected:
    // Not pure, so a subclass may override either hook alone; an override replaces the base body
    // unless it calls it.
    virtual void OnSubscribeResponse(const std::shared_ptr<SipResponse>& response);
    virtual void OnSubscribeFailed();
    // Never called by this class; kept for subclasses that share the slot.
    virtual void OnSubscribeNotified();

    // Returns a reference to the member, so copy the pointer to keep the callback beyond this
    // client's lifetime.
    const std::shared_ptr<Callback>& GetCallback() const { return m_callback; }

private:
    std::shared_ptr<Callback> m_callback;
};

}  // namespace zor::sip
