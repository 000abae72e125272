#include "MediaEngine/DesktopEndpointCall.h"

#include <utility>

#include "endpoint/DesktopTextManager.h"

namespace endpoint {

desktop_endpoint_call::desktop_endpoint_call(Endpoint* endpoint, const std::string& address,
                                             zor::sip::SIPSubType subType)
    : EndpointCall(*endpoint, address, subType), m_endpoint(endpoint) {}

desktop_endpoint_call::desktop_endpoint_call(Endpoint* endpoint,
                                             const zor::sip::SipInviteService& service,
                                             zor::sip::SIPSubType subType)
    : EndpointCall(*endpoint, service, subType), m_endpoint(endpoint) {}

desktop_endpoint_call::~desktop_endpoint_call() {
    m_textManager.reset();
}

std::shared_ptr<t140::TextManager> desktop_endpoint_call::GetTextManager() const {
    return m_textManager;
}

void desktop_endpoint_call::set_text_manager(std::shared_ptr<DesktopTextManager> manager) {
    m_textManager = std::move(manager);
}

void desktop_endpoint_call::cleanupActiveState() {
    EndpointCall::cleanupActiveState();
    m_textManager.reset();
}

}  // namespace endpoint
