#pragma once

// The desktop endpoint's call object: an EndpointCall made by the desktop
// Endpoint for every outgoing and incoming call, which answers the desktop
// endpoint that made it. Lives on the engine's default dispatcher thread.

#include <memory>
#include <string>

#include "MediaEngine/Endpoint.h"
#include "endpoint/EndpointCall.h"

namespace endpoint {

class DesktopTextManager;

class desktop_endpoint_call : public EndpointCall {
public:
    // Outgoing call to `address`.
    desktop_endpoint_call(Endpoint* endpoint, const std::string& address,
                          zor::sip::SIPSubType subType);
    // Incoming call for the INVITE the service holds.
    desktop_endpoint_call(Endpoint* endpoint, const zor::sip::SipInviteService& service,
                          zor::sip::SIPSubType subType);
    ~desktop_endpoint_call() override;

    // The desktop endpoint given at construction; none once the endpoint
    // has let its calls go (as the base call answers).
    Endpoint* GetEndpoint() const override {
        return EndpointCall::GetEndpoint() != nullptr ? m_endpoint : nullptr;
    }
    // The call's text manager; empty before the endpoint sets one and after
    // the active state was cleaned up.
    std::shared_ptr<t140::TextManager> GetTextManager() const override;
    // Keeps `manager`, letting any earlier one go.
    void set_text_manager(std::shared_ptr<DesktopTextManager> manager);
    // The base's clean-up, then the call lets its text manager go (the media
    // session control keeps its own reference until the channel goes).
    void cleanupActiveState() override;

private:
    Endpoint* m_endpoint;
    std::shared_ptr<DesktopTextManager> m_textManager;
};

}  // namespace endpoint
