#include "endpoint/EndpointStateDispatch.h"

#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace endpoint {

NewCallAllowedState ComputeNewCallAllowed(bool networkingUp, int proxyMode,
                                          const std::string& currentProxy,
                                          bool coreHasSecureTransport) {
    if (!networkingUp) {
        return {false, 1};
    }
    if (proxyMode != 0 && !currentProxy.empty() && !coreHasSecureTransport) {
        SipURL proxy;
        if (proxy.FromString(currentProxy) && proxy.IsTransportSecure()) {
            return {false, 4};
        }
    }
    return {true, 0};
}

bool LoopbackReachesCall(int proxyMode, const std::string& currentProxy,
                         const std::string& remoteUrl) {
    SipURL hop;
    if (proxyMode != 0 && hop.FromString(currentProxy)) {
        return hop.GetHost().IsLoopback();
    }
    return hop.FromString(remoteUrl) && hop.GetHost().IsLoopback();
}

std::shared_ptr<EndpointCall> FindCallForDispatch(const EndpointBaseCalls* calls,
                                                  const EndpointCall* call) {
    if (calls == nullptr || call == nullptr) {
        return nullptr;
    }
    std::shared_ptr<EndpointCall> shared = calls->GetCallById(call->GetCallId());
    return shared.get() == call ? shared : nullptr;
}

int RegistrationReasonForNetworkingDown(int networkingReason) {
    return networkingReason == 1 || networkingReason == 3 ? 22 : 11;
}

bool IsCSTASessionToSelf(const std::string& localEndpoint, const std::string& remoteEndpoint) {
    return !localEndpoint.empty() && !remoteEndpoint.empty() &&
           SipUtils::EqualIgnoreCase(localEndpoint, remoteEndpoint);
}

}  // namespace endpoint
