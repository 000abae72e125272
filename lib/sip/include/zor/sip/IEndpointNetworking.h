#pragma once

#include <string>

namespace zor::sip {

// The endpoint's networking as the registration uses it.
class IEndpointNetworking {
public:
    virtual ~IEndpointNetworking() = default;
    // The user part of the local contact URLs; empty clears it.
    virtual void setContactUser(const std::string& user) = 0;
    // The display name of the registration identity.
    virtual std::string getSipDisplayName() const = 0;
};

}  // namespace zor::sip
