// Call objects and call extensions of the desktop endpoint.

#include "MediaEngine/Endpoint.h"

std::shared_ptr<EndpointCall> Endpoint::CreateCallObject(const std::string& /*url*/,
                                                         zor::sip::SIPSubType /*subType*/) {
    return nullptr;
}

std::shared_ptr<EndpointCall> Endpoint::CreateCallObject(
    const zor::sip::SipInviteService& /*service*/, zor::sip::SIPSubType /*subType*/) {
    return nullptr;
}

void Endpoint::SetupCallExtensions(EndpointCall* /*call*/) {}
