/*
 * Lets an application read and change the engine's settings through facade objects instead of the
 * engine's own types. A group facade stands over one endpoint::Settings and hands out facades of
 * its settings by name, by index or all at once. A value can be written at either level, through
 * the group or through the setting itself. Events run the other way, from the engine through a
 * bridge object that serves one application handler.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMESettings.h"
#include "endpoint/NamedSettings.h"

// The facade of one setting of a group.
class ZVMESettingImpl final : public ZVMESetting, public facade::FacadeObject<endpoint::Setting> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMESettingImpl> CreateFromSetting(
        std::shared_ptr<endpoint::Setting> setting,
        std::shared_ptr<const facade::FacadeContext> context);

    // A constructor cannot answer null as the factory does, so code that may hold an empty
    // reference goes through CreateFromSetting.
    ZVMESettingImpl(std::shared_ptr<endpoint::Setting> setting,
                    std::shared_ptr<const facade::FacadeContext> context);

    std::string name() const override;
    std::string value() const override;
    // Returns nothing, so a caller that needs an error result has to write through the group's
    // setProperty. A missing value (nullopt) and "" arrive here as different arguments.
    void setValue(const std::optional<std::string>& value) override;

    // Describe() belongs to the other base, and a method of one base does not override a virtual
    // of its sibling, so the class has to forward.
    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The facade of one group of settings.
class ZVMESettingsImpl final : public ZVMESettings,
                               public facade::FacadeObject<endpoint::Settings> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMESettingsImpl> CreateFromSettings(
        std::shared_ptr<endpoint::Settings> settings,
        std::shared_ptr<const facade::FacadeContext> context);

    // The name check of every keyed operation: an empty name is the group
    // itself, and a "\" would name a group below it.
    static void CheckName(facade::ValidationErrorsBase& errors, const std::string& name);

    ZVMESettingsImpl(std::shared_ptr<endpoint::Settings> settings,
                     std::shared_ptr<const facade::FacadeContext> context);

    std::uint64_t count() const override;
    std::shared_ptr<ZVMESetting> objectForKey(const std::optional<std::string>& name,
                                              ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMESetting> objectAtIndex(std::uint64_t index,
                                               ZVMEErrorPtr* error) const override;
    std::vector<std::shared_ptr<ZVMESetting>> allObjects() const override;
    // The name falls under CheckName's rule: "a" can be a key of this group, while "" and "a\b"
    // are refused.
    ZVMEErrorPtr setProperty(const std::optional<std::string>& name,
                             const std::optional<std::string>& value) override;
    // The returned string has no state for failure, so "" alone does not tell an empty value from
    // an error; look at the error argument.
    std::string getProperty(const std::optional<std::string>& name,
                            ZVMEErrorPtr* error) const override;
    ZVMEErrorPtr removeProperty(const ZVMESettingKey& key) override;
    ZVMEErrorPtr setSipAddress(const std::optional<std::string>& name,
                               const std::optional<std::string>& sipAddress) override;
    void addEventHandler(std::shared_ptr<ZVMESettingsEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMESettingsEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of a group's events to one application handler object.
class FacadeSettingsEventHandler final
    : public facadeevents::FacadeEventsHandler<endpoint::SettingsEventHandler, ZVMESettingsEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;

    // The parameter refers to the caller's pointer, so work that outlives this call needs its own
    // copy of the shared_ptr.
    void OnSettingCreated(const std::shared_ptr<endpoint::Setting>& setting) override;
    void OnSettingRemoved(const std::shared_ptr<endpoint::Setting>& setting) override;
};
