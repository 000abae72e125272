/*
 * Hands applications the engine's descriptions of the system, the devices and the program as
 * ready-made texts, without parsing or rewriting them.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "MediaEngine/HardwareCaps.h"
#include "ZVME/ZVMEHardwareCaps.h"

// The hardware-capabilities facade over the engine's HardwareCaps; the texts
// pass through as the engine writes them.
class ZVMEHardwareCapsImpl final : public ZVMEHardwareCaps,
                                   public facade::FacadeObject<HardwareCaps> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEHardwareCapsImpl> CreateFromHardwareCaps(
        std::shared_ptr<HardwareCaps> engine, std::shared_ptr<const facade::FacadeContext> context);

    ZVMEHardwareCapsImpl(std::shared_ptr<HardwareCaps> engine,
                         std::shared_ptr<const facade::FacadeContext> context);

    std::string systemEnvironment() const override;
    // The text comes back through the pointer because the return value is the error. The other
    // getters return their text directly and have no error channel, so an empty result from them
    // does not say whether the engine had nothing to tell or could not be asked.
    ZVMEErrorPtr getDevicesInformation(std::string* devicesInformation) const override;
    std::string programInformation() const override;
    std::string terminalSystemEnvironment() const override;
    std::string terminalProgramInformation() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
