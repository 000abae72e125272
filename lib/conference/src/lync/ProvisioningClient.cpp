/*
 * Builds a provisioning subscription client out of the endpoint's current SIP registration, and
 * takes such a client down so that it is not destroyed inside its own callback.
 */
#include "ProvisioningClient.h"

#include "../SipUriCheck.h"
#include "endpoint/EndpointBase.h"
#include "zor/fwt/IceEndpoint.h"
#include "zor/msproto/ConfProvisioningSubscribeClient.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace conference::lync {

std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> NewProvisioningClient(
    EndpointBase* endpoint, const std::string& identity) {
    zor::fwt::EdgeRegistration* registration =
        endpoint != nullptr ? endpoint->GetSIPRegistration() : nullptr;
    // Registration and proxy are both checked before anything is built, so a caller gets either a
    // complete client or null.
    if (registration == nullptr || !registration->IsRegistered()) {
        return nullptr;
    }
    const std::unique_ptr<SipURL> proxy = registration->GetOutboundProxy();
    if (!proxy) {
        return nullptr;
    }
    SipURL url;
    ParseSipURL(identity, url);
    return std::make_shared<zor::msproto::ConfProvisioningSubscribeClient>(
        endpoint, SipAddress(url, ""), registration->GetLocalContact(), proxy.get(),
        registration->GetAuthentication());
}

void ReleaseProvisioningClient(
    std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient>& client,
    zor::msproto::ProtoEventHandler* handler) {
    // Moving into a local leaves the caller's pointer empty before RemoveHandler runs; an already
    // empty client skips the whole block.
    if (const std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> released =
            std::move(client)) {
        client.reset();
        released->RemoveHandler(handler);
        if (zor::net::IOChannelDispatcher* loop =
                zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
            // The empty task carries a reference, so the client outlives the call stack that may
            // be running inside it. Without a current dispatcher, this function's reference ends
            // on return.
            loop->Post([released] {});
        }
    }
}

}  // namespace conference::lync
