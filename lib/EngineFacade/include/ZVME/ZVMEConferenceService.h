#pragma once

#include <cstdint>
#include <string>

#include "ZVME/ZVMEObject.h"

// KDConferenceServiceType.
inline constexpr std::int32_t ZVMEConferenceServiceTypeCSTA = 0;
inline constexpr std::int32_t ZVMEConferenceServiceTypeLync = 1;

// One conference service: "" and 0 without an engine object.
class ZVMEConferenceService : public virtual ZVMEObject {
public:
    virtual std::string URI() const = 0;
    // KDConferenceServiceType, unchanged.
    virtual std::int32_t type() const = 0;
};
