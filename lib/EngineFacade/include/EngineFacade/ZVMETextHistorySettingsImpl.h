/*
 * Gives an application access to the endpoint's transcript settings: autosave, the folder root and
 * the document type. The class declares no fields for these values, so its getters and setters
 * work on the engine object behind the facade. A change therefore concerns the endpoint's
 * settings, not just this facade object.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMETextHistorySettings.h"

namespace endpoint {
class TextHistorySettings;
}

// The facade of the endpoint's transcript settings
// (endpoint::TextHistorySettings).
class ZVMETextHistorySettingsImpl final
    : public ZVMETextHistorySettings,
      public facade::FacadeObject<endpoint::TextHistorySettings> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMETextHistorySettingsImpl> CreateFromTextHistorySettings(
        std::shared_ptr<endpoint::TextHistorySettings> settings,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMETextHistorySettingsImpl(std::shared_ptr<endpoint::TextHistorySettings> settings,
                                std::shared_ptr<const facade::FacadeContext> context);

    bool isAutosaveEnabled() const override;
    void setIsAutosaveEnabled(bool enabled) override;
    // Has no setter, unlike historyRoot, so changing the root leaves a separate value to read
    // here.
    std::string defaultHistoryRoot() const override;
    std::string historyRoot() const override;
    // Like the other setters here it returns nothing, so the caller gets no error result from the
    // call.
    void setHistoryRoot(const std::optional<std::string>& path) override;
    std::int32_t documentType() const override;
    void setDocumentType(std::int32_t type) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
