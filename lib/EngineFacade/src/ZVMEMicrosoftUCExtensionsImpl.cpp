#include "EngineFacade/ZVMEMicrosoftUCExtensionsImpl.h"

#include <utility>

const facade::FacadeIdentity ZVMEMicrosoftUCExtensionsImpl::kIdentity = {
    "ZVMEMicrosoftUCExtensionsImpl", "MicrosoftUCExtensions", "MicrosoftUCExtensions"};

std::shared_ptr<ZVMEMicrosoftUCExtensionsImpl>
ZVMEMicrosoftUCExtensionsImpl::CreateFromMicrosoftUCExtensions(
    std::shared_ptr<MicrosoftUCExtensions> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEMicrosoftUCExtensionsImpl>(std::move(engine), std::move(context));
}

ZVMEMicrosoftUCExtensionsImpl::ZVMEMicrosoftUCExtensionsImpl(
    std::shared_ptr<MicrosoftUCExtensions> engine,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMEMicrosoftUCExtensionsImpl::telephonyEnabled(bool* enabled) const {
    return GetInto("-[ZVMEMicrosoftUCExtensionsImpl telephonyEnabled:]", enabled,
                   [](MicrosoftUCExtensions& engine) { return engine.TelephonyEnabled(); });
}

ZVMEErrorPtr ZVMEMicrosoftUCExtensionsImpl::isAudioVideoEnabled(bool* enabled) const {
    return GetInto("-[ZVMEMicrosoftUCExtensionsImpl isAudioVideoEnabled:]", enabled,
                   [](MicrosoftUCExtensions& engine) { return engine.IsAudioVideoEnabled(); });
}

std::string ZVMEMicrosoftUCExtensionsImpl::normalizeDialString(
    const std::optional<std::string>& dialString, ZVMEErrorPtr* error) const {
    const std::string text = dialString.value_or(std::string());
    return facade::TextFromEngine(Query<std::string>(
        "-[ZVMEMicrosoftUCExtensionsImpl normalizeDialString:error:]", error,
        [&](MicrosoftUCExtensions& engine) { return engine.NormalizeDialString(text); }));
}

bool ZVMEMicrosoftUCExtensionsImpl::isEmergencyDialString(
    const std::optional<std::string>& dialString, ZVMEErrorPtr* error) const {
    const std::string text = dialString.value_or(std::string());
    return Query<bool>(
        "-[ZVMEMicrosoftUCExtensionsImpl isEmergencyDialString:error:]", error,
        [&](MicrosoftUCExtensions& engine) { return engine.IsEmergencyDialString(text); });
}
