#pragma once

#include <cstdint>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The metering indicators; indicators() is a set of them.
inline constexpr std::int32_t ZVMEDeviceIndicatorInputLevel = 1;
inline constexpr std::int32_t ZVMEDeviceIndicatorOutputLevel = 2;

// One device of the engine. Objects are not cached: compare devices by
// uniqueId() (and name()), or an object's engine device by isImplementedBy.
// An object keeps answering its texts after the device was unplugged.
class ZVMEDevice : public virtual ZVMEObject {
public:
    virtual std::string uniqueId() const = 0;
    virtual std::string name() const = 0;
    // Shared by the parts of one physical device (a headset's input and
    // output).
    virtual std::string compositeIdentifier() const = 0;
    virtual std::string driverVersion() const = 0;
    // The engine's KDDeviceType: 0 unknown, 1 video capture (cameras, and
    // the screen, window and area capture), 2 audio capture, 3 audio render,
    // 4 human interface (USB telephony device).
    virtual std::int32_t type() const = 0;
    virtual bool isExcluded() const = 0;
    virtual bool isInternal() const = 0;
    // The indicators the device meters (ZVMEDeviceIndicatorInputLevel for a
    // microphone, else none).
    virtual std::int32_t indicators() const = 0;
    // Every device takes any value and changes nothing.
    virtual ZVMEErrorPtr editProperties(std::int64_t value) = 0;
    // Starts metering the indicator (null also when it runs already); the
    // code-0 error for an indicator or a device that does not meter.
    virtual ZVMEErrorPtr enableMetering(std::int32_t indicator) = 0;
    // Null when metering ran and has stopped; else the code-0 error.
    virtual ZVMEErrorPtr disableMetering(std::int32_t indicator) = 0;
    // -100 (silence, and while metering is off) to 0 (full scale); -100
    // also for an indicator the device does not meter. A device without
    // metering (or gone) gives -100 and the code-0 error in `*error`.
    virtual double queryMeteringValue(std::int32_t indicator, ZVMEErrorPtr* error) const = 0;
    // Whether metering runs for the indicator.
    virtual bool isMeteringEnabled(std::int32_t indicator, ZVMEErrorPtr* error) const = 0;
};
