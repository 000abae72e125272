/*
 * Hands out descriptive texts held by an engine HardwareCaps object and changes nothing in it.
 * Four of the texts are plain getters without an error outlet, while the device information goes
 * into a caller's string so that the return value can carry an error. Each call asks the engine
 * again, as no text is kept here.
 */
#include "EngineFacade/ZVMEHardwareCapsImpl.h"

#include <utility>

const facade::FacadeIdentity ZVMEHardwareCapsImpl::kIdentity = {"ZVMEHardwareCapsImpl",
                                                                "HardwareCaps", "HardwareCaps"};

std::shared_ptr<ZVMEHardwareCapsImpl> ZVMEHardwareCapsImpl::CreateFromHardwareCaps(
    std::shared_ptr<HardwareCaps> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEHardwareCapsImpl>(std::move(engine), std::move(context));
}

// The engine object is held by shared ownership, so it lives at least as long as the base object
// keeps its pointer.
ZVMEHardwareCapsImpl::ZVMEHardwareCapsImpl(std::shared_ptr<HardwareCaps> engine,
                                           std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

std::string ZVMEHardwareCapsImpl::systemEnvironment() const {
    // The lambda returns the engine's text as it is; any conversion for the caller is left to
    // GetText.
    return GetText("-[ZVMEHardwareCapsImpl systemEnvironment]",
                   [](HardwareCaps& engine) { return engine.GetSystemEnvironment(); });
}

ZVMEErrorPtr ZVMEHardwareCapsImpl::getDevicesInformation(std::string* devicesInformation) const {
    // Callers that must tell a failure from an empty text should look at the returned error and
    // not at the string alone.
    return GetInto("-[ZVMEHardwareCapsImpl getDevicesInformation:]", devicesInformation,
                   [](HardwareCaps& engine) { return engine.GetDevicesInformation(); });
}

std::string ZVMEHardwareCapsImpl::programInformation() const {
    return GetText("-[ZVMEHardwareCapsImpl programInformation]",
                   [](HardwareCaps& engine) { return engine.GetProgramInformation(); });
}

std::string ZVMEHardwareCapsImpl::terminalSystemEnvironment() const {
    // Read through its own engine call, separate from systemEnvironment(), so the two texts need
    // not match.
    return GetText("-[ZVMEHardwareCapsImpl terminalSystemEnvironment]",
                   [](HardwareCaps& engine) { return engine.GetTerminalSystemEnvironment(); });
}

std::string ZVMEHardwareCapsImpl::terminalProgramInformation() const {
    return GetText("-[ZVMEHardwareCapsImpl terminalProgramInformation]",
                   [](HardwareCaps& engine) { return engine.GetTerminalProgramInformation(); });
}
