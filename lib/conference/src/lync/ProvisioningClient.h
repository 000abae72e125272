#pragma once

// The provisioning subscription client the Lync service factory and the Lync
// service each set up: through the registration's outbound proxy, with its
// contact and credentials.

#include <memory>
#include <string>

namespace zor::msproto {
class ConfProvisioningSubscribeClient;
class ProtoEventHandler;
}  // namespace zor::msproto

class EndpointBase;

namespace conference::lync {

// A client for `identity` (the local identity address), or null while the
// endpoint is not registered or the registration has no outbound proxy.
std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient> NewProvisioningClient(
    EndpointBase* endpoint, const std::string& identity);

// Empties `client` and takes `handler` off it; a client raising its result
// right now is destroyed on a later dispatcher turn.
void ReleaseProvisioningClient(
    std::shared_ptr<zor::msproto::ConfProvisioningSubscribeClient>& client,
    zor::msproto::ProtoEventHandler* handler);

}  // namespace conference::lync
