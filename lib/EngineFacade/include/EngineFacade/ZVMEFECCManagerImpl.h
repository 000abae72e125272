/*
 * Steers the far end's camera during a call and asks what its video sources can do.
 * getVideoSourceIDs supplies the source bytes that the support queries, the name lookup and the
 * source selection take. Two free functions bring the wider time-out and mode arguments into the
 * ranges the engine accepts, before a command goes out.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEFECCManager.h"

class FECCManager;

namespace facade {

// The time-out the engine is given: 0-32767 ms.
long FECCTimeout(std::int64_t timeOut);
// The video mode the engine is given: the low 8 bits.
std::uint8_t FECCVideoMode(std::int32_t mode);

}  // namespace facade

// The facade of one call's far-end camera control (FECCManager).
class ZVMEFECCManagerImpl final : public ZVMEFECCManager, public facade::FacadeObject<FECCManager> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEFECCManagerImpl> CreateFromFECCManager(
        std::shared_ptr<FECCManager> manager, std::shared_ptr<const facade::FacadeContext> context);

    ZVMEFECCManagerImpl(std::shared_ptr<FECCManager> manager,
                        std::shared_ptr<const facade::FacadeContext> context);

    std::uint8_t presetsNum() const override;
    std::uint8_t defaultVideoSourceID() const override;
    // Support is asked per source, so an answer for one source says nothing about another. A false
    // that comes with an error is not a "no".
    bool isPanSupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isTiltSupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isZoomSupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isFocusSupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isMotionVideoSupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isNormalResolutionSISupported(std::uint8_t source, ZVMEErrorPtr* error) const override;
    bool isDoubleResolutionSISupported(std::uint8_t source, ZVMEErrorPtr* error) const override;

    // The time-out is bounded by facade::FECCTimeout, so one command covers at most 32767 ms, just
    // under 33 seconds. The start and stop commands take no time-out.
    ZVMEErrorPtr sendCommandPTZF(std::uint8_t command, std::int64_t timeOut) override;
    ZVMEErrorPtr sendCommandPTZFStart(std::uint8_t command) override;
    ZVMEErrorPtr sendCommandPTZFStop(std::uint8_t command) override;
    // facade::FECCVideoMode keeps the low 8 bits of the mode: 258 (0x102) reaches the engine as 2,
    // and -1 as 255.
    ZVMEErrorPtr sendCommandSelectVideoSource(std::uint8_t source, std::int32_t mode) override;
    // A wider argument is narrowed before the call, so preset 256 arrives as 0; check the range
    // while the number is still wide.
    ZVMEErrorPtr sendCommandStorePreset(std::uint8_t preset) override;
    ZVMEErrorPtr sendCommandActivatePreset(std::uint8_t preset) override;

    ZVMEErrorPtr getVideoSourceIDs(std::vector<std::uint8_t>* sourceIDs) const override;
    std::string videoSourceName(std::uint8_t source, ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
