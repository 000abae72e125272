/*
 * Presents one engine device to applications: its identity, its flags and the metering of its
 * indicators. Applications hold it as a ZVMEDevice, and when they pass it back as an argument,
 * impl() gives the facade code the ZvDevice that the engine needs. Metering is switched per
 * indicator, so the metering calls take the indicator they act on.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEDevice.h"
#include "zor/medialib/ZvDevice.h"

// The facade of one engine device.
class ZVMEDeviceImpl final : public ZVMEDevice, public facade::FacadeObject<ZvDevice> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEDeviceImpl> CreateFromDevice(
        std::shared_ptr<ZvDevice> device, std::shared_ptr<const facade::FacadeContext> context);

    ZVMEDeviceImpl(std::shared_ptr<ZvDevice> device,
                   std::shared_ptr<const facade::FacadeContext> context);

    // The engine device, for the operations that take a device argument.
    std::shared_ptr<ZvDevice> impl() const { return Impl(); }

    std::string uniqueId() const override;
    std::string name() const override;
    std::string compositeIdentifier() const override;
    std::string driverVersion() const override;
    std::int32_t type() const override;
    bool isExcluded() const override;
    bool isInternal() const override;
    std::int32_t indicators() const override;
    ZVMEErrorPtr editProperties(std::int64_t value) override;
    ZVMEErrorPtr enableMetering(std::int32_t indicator) override;
    ZVMEErrorPtr disableMetering(std::int32_t indicator) override;
    // Neither a double nor the bool of isMeteringEnabled can show a failure by itself: 0.0 and
    // false are also ordinary answers. Look at `error` before using the result.
    double queryMeteringValue(std::int32_t indicator, ZVMEErrorPtr* error) const override;
    bool isMeteringEnabled(std::int32_t indicator, ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
