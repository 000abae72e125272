/*
 * Offers the endpoint's Microsoft UC switches and its dial string handling to the application. Two
 * error conventions meet here: the switches return the error and write their flag through a
 * pointer, while the dial string calls return the result and write the error through a pointer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "MediaEngine/MicrosoftUCExtensions.h"
#include "ZVME/ZVMEMicrosoftUCExtensions.h"

// The Microsoft UC extensions facade over the endpoint's
// MicrosoftUCExtensions.
class ZVMEMicrosoftUCExtensionsImpl final : public ZVMEMicrosoftUCExtensions,
                                            public facade::FacadeObject<MicrosoftUCExtensions> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEMicrosoftUCExtensionsImpl> CreateFromMicrosoftUCExtensions(
        std::shared_ptr<MicrosoftUCExtensions> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEMicrosoftUCExtensionsImpl(std::shared_ptr<MicrosoftUCExtensions> engine,
                                  std::shared_ptr<const facade::FacadeContext> context);

    // Look at the returned error before the flag; the return value itself says nothing about
    // telephony being on.
    ZVMEErrorPtr telephonyEnabled(bool* enabled) const override;
    ZVMEErrorPtr isAudioVideoEnabled(bool* enabled) const override;
    // A missing dial string (std::nullopt) and an empty one are different inputs, so test for the
    // value before reading it.
    std::string normalizeDialString(const std::optional<std::string>& dialString,
                                    ZVMEErrorPtr* error) const override;
    // False alone can't tell "not an emergency number" from a check that failed; only `error`
    // separates the two.
    bool isEmergencyDialString(const std::optional<std::string>& dialString,
                               ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
