#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECodecSettings.h"

namespace facade {
class ValidationErrorsBase;
}

namespace endpoint {
class CodecSettings;
}

// The facade of the endpoint's codec settings.
class ZVMECodecSettingsImpl final : public ZVMECodecSettings,
                                    public facade::FacadeObject<endpoint::CodecSettings> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECodecSettingsImpl> CreateFromCodecSettings(
        std::shared_ptr<endpoint::CodecSettings> settings,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECodecSettingsImpl(std::shared_ptr<endpoint::CodecSettings> settings,
                          std::shared_ptr<const facade::FacadeContext> context);

    // setOfferedCodecs's check of one list against the available names: none
    // for an empty list (no change); the whole list when only separators
    // remain; otherwise the first empty element or unknown name, at its offset.
    static void CheckOfferedList(facade::ValidationErrorsBase& errors, unsigned index,
                                 const char* name, const std::optional<std::string>& list,
                                 const std::string& available);

    std::string availableAudioCodecs() const override;
    std::string availableVideoCodecs() const override;
    std::string offeredAudioCodecs() const override;
    std::string offeredVideoCodecs() const override;
    bool offeredG729AnnexB() const override;
    ZVMEErrorPtr setOfferedCodecs(const std::optional<std::string>& audioCodecs,
                                  const std::optional<std::string>& videoCodecs) override;
    ZVMEErrorPtr setOfferedG729AnnexB(bool offered) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
