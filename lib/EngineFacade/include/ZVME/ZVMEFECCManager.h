#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// Far-end camera control of one call (H.281 over H.224): moving the far
// camera, choosing its source and mode, presets, and the capabilities the far
// end announced. Every operation is refused while the call's media is not
// active, the call is gone or the control was detached from it: commands then
// answer the code-0 error, queries NO (or 0, "", nothing) with a null error.
// Changes of the far end's state arrive as the call's OnUpdatedFECCState:.
class ZVMEFECCManager : public virtual ZVMEObject {
public:
    virtual std::uint8_t presetsNum() const = 0;
    virtual std::uint8_t defaultVideoSourceID() const = 0;
    // Sources 0-15.
    virtual bool isPanSupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isTiltSupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isZoomSupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isFocusSupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isMotionVideoSupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isNormalResolutionSISupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
    virtual bool isDoubleResolutionSISupported(std::uint8_t source, ZVMEErrorPtr* error) const = 0;

    // `command`: the H.281 pan, tilt, zoom and focus direction bits. One
    // movement that stops by itself after `timeOut` ms, taken as 0-32767.
    virtual ZVMEErrorPtr sendCommandPTZF(std::uint8_t command, std::int64_t timeOut) = 0;
    // A movement of the longest time-out, ended by sendCommandPTZFStop:.
    virtual ZVMEErrorPtr sendCommandPTZFStart(std::uint8_t command) = 0;
    virtual ZVMEErrorPtr sendCommandPTZFStop(std::uint8_t command) = 0;
    // Mode (its low 8 bits): 0 motion video, 2 normal-resolution still image,
    // 3 double-resolution still image.
    virtual ZVMEErrorPtr sendCommandSelectVideoSource(std::uint8_t source, std::int32_t mode) = 0;
    // Presets 0-15.
    virtual ZVMEErrorPtr sendCommandStorePreset(std::uint8_t preset) = 0;
    virtual ZVMEErrorPtr sendCommandActivatePreset(std::uint8_t preset) = 0;

    // The far end's source numbers in its order into `*sourceIDs`; the
    // code-0 error and nothing written for a null pointer.
    virtual ZVMEErrorPtr getVideoSourceIDs(std::vector<std::uint8_t>* sourceIDs) const = 0;
    virtual std::string videoSourceName(std::uint8_t source, ZVMEErrorPtr* error) const = 0;
};
