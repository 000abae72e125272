#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The endpoint's firewall traversal (ICE, TURN servers, transport types).
class ZVMEIceFirewallTraversal : public virtual ZVMEObject {
public:
    // Writes the ICE switch to `enabled`; the code-0 error and nothing
    // written for a null pointer.
    virtual ZVMEErrorPtr isIceEnabled(bool* enabled) const = 0;
    // Null once the switch is stored.
    virtual ZVMEErrorPtr enableICE(bool enable) = 0;
    virtual std::string configuredStunServer() const = 0;
    virtual std::string configuredTurnServer() const = 0;
    // The TURN user name.
    virtual std::string username() const = 0;
    // "******" when a TURN password is set, else ""; never the password.
    virtual std::string password() const = 0;
    // The relay transport flags: 1 UDP, 2 and 4 TCP, 8 TURN token service.
    virtual std::int32_t transportTypes() const = 0;
    // Not given leaves a value unchanged. A given, non-empty server must be
    // one host name or dotted IPv4 address, with an optional port (no list,
    // scheme or IPv6 literal): else index 1 or 2, code 2, with the offending
    // text and its offset. Transport types must be 0 to 14 with the flag 4
    // clear (index 5, code 7); 0 leaves them unchanged. Every argument is
    // checked before the code -1 error; nothing is changed then.
    virtual ZVMEErrorPtr setFirewallTraversal(
        const std::optional<std::string>& stunServer, const std::optional<std::string>& turnServer,
        const std::optional<std::string>& username, const std::optional<std::string>& password,
        const std::optional<std::int32_t>& transportTypes) = 0;
};
