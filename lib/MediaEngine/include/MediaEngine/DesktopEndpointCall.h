#pragma once

// The desktop endpoint's call object: an EndpointCall made by the desktop
// Endpoint for every outgoing and incoming call, which answers the desktop
// endpoint that made it. Lives on the engine's default dispatcher thread.

#include <string>

#include "MediaEngine/Endpoint.h"
#include "endpoint/EndpointCall.h"

namespace endpoint {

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
    // No text manager is kept by this call yet.
    DesktopTextManager* GetTextManager() const override { return nullptr; }

private:
    Endpoint* m_endpoint;
};

}  // namespace endpoint
