#pragma once

#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The Microsoft UC provisioning the endpoint holds.
class ZVMEMicrosoftUCExtensions : public virtual ZVMEObject {
public:
    // Whether the provisioning data allow telephony (false without them).
    // The code-0 error and nothing written for a null pointer.
    virtual ZVMEErrorPtr telephonyEnabled(bool* enabled) const = 0;
    // False only for the telephony modes "NoAudioVideo" and "RccOnly".
    virtual ZVMEErrorPtr isAudioVideoEnabled(bool* enabled) const = 0;
    // "tel:" and the text normalized with the provisioned rules (unchanged
    // without them); not given is the empty text. `error` (may be null)
    // gets null or the failure.
    virtual std::string normalizeDialString(const std::optional<std::string>& dialString,
                                            ZVMEErrorPtr* error) const = 0;
    // Whether the text, without a leading "+" and anything from the first
    // ";", is the provisioned emergency number or one of its aliases.
    virtual bool isEmergencyDialString(const std::optional<std::string>& dialString,
                                       ZVMEErrorPtr* error) const = 0;
};
