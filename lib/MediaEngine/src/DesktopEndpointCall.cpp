#include "MediaEngine/DesktopEndpointCall.h"

namespace endpoint {

desktop_endpoint_call::desktop_endpoint_call(Endpoint* endpoint, const std::string& address,
                                             zor::sip::SIPSubType subType)
    : EndpointCall(*endpoint, address, subType), m_endpoint(endpoint) {}

desktop_endpoint_call::desktop_endpoint_call(Endpoint* endpoint,
                                             const zor::sip::SipInviteService& service,
                                             zor::sip::SIPSubType subType)
    : EndpointCall(*endpoint, service, subType), m_endpoint(endpoint) {}

desktop_endpoint_call::~desktop_endpoint_call() = default;

}  // namespace endpoint
