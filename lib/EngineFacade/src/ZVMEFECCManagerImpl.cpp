/*
 * Lets callers steer a camera through an engine FECCManager: they ask what a video source
 * supports, send movement commands, select a source, and store or recall presets. The instance
 * methods pass a selector-style name and a small lambda to a helper inherited from FacadeObject,
 * and the lambda makes the one engine call. The choice of helper fixes how the outcome travels: a
 * bare value, a value with a separate error slot, or an error object as the return value. Nothing
 * about earlier commands or answers is remembered here, so callers must pass the source, command
 * or preset again each time.
 */
#include "EngineFacade/ZVMEFECCManagerImpl.h"

#include <algorithm>
#include <utility>

#include "MediaEngineLib/FECCManager.h"

// The same constant serves every instance; the constructor hands it to FacadeObject together with
// the engine object and the context.
const facade::FacadeIdentity ZVMEFECCManagerImpl::kIdentity = {
    "ZVMEFECCManagerImpl", "FECCManager", "FECCManager", "ZVMEFECCManager",
    "E4A01B9A-100C-4f92-923F-020B08023825"};

namespace facade {

// The clamp runs on 64 bits before the cast, so a huge value is cut to the limit instead of being
// wrapped where long has 32 bits. Negative times become 0, so -5 gives 0, and anything above
// kMaxTimeout gives kMaxTimeout.
long FECCTimeout(std::int64_t timeOut) {
    return static_cast<long>(std::clamp<std::int64_t>(timeOut, 0, FECCManager::kMaxTimeout));
}

// Keeps the low eight bits and refuses nothing. Going through uint32 first gives negative input a
// defined bit pattern: 257 gives 1, 256 gives 0 and -1 gives 255.
std::uint8_t FECCVideoMode(std::int32_t mode) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(mode) & 0xFFu);
}

}  // namespace facade

std::shared_ptr<ZVMEFECCManagerImpl> ZVMEFECCManagerImpl::CreateFromFECCManager(
    std::shared_ptr<FECCManager> manager, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEFECCManagerImpl>(std::move(manager), std::move(context));
}

ZVMEFECCManagerImpl::ZVMEFECCManagerImpl(std::shared_ptr<FECCManager> manager,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(manager), std::move(context), kIdentity) {}

std::uint8_t ZVMEFECCManagerImpl::presetsNum() const {
    // The signature has no room for an error, so the caller receives just a number.
    return GetValue<std::uint8_t>("-[ZVMEFECCManagerImpl presetsNum]",
                                  [](FECCManager& m) { return m.GetPresetsNum(); });
}

std::uint8_t ZVMEFECCManagerImpl::defaultVideoSourceID() const {
    return GetValue<std::uint8_t>("-[ZVMEFECCManagerImpl defaultVideoSourceID]",
                                  [](FECCManager& m) { return m.GetDefaultVideoSourceID(); });
}

bool ZVMEFECCManagerImpl::isPanSupported(std::uint8_t source, ZVMEErrorPtr* error) const {
    // A false result alone does not tell "not supported" from a query that failed; the error slot
    // is there for the second case. The other support queries below work the same way.
    return Query<bool>("-[ZVMEFECCManagerImpl isPanSupported:error:]", error,
                       [source](FECCManager& m) { return m.IsPanSupported(source); });
}

bool ZVMEFECCManagerImpl::isTiltSupported(std::uint8_t source, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEFECCManagerImpl isTiltSupported:error:]", error,
                       [source](FECCManager& m) { return m.IsTiltSupported(source); });
}

bool ZVMEFECCManagerImpl::isZoomSupported(std::uint8_t source, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEFECCManagerImpl isZoomSupported:error:]", error,
                       [source](FECCManager& m) { return m.IsZoomSupported(source); });
}

bool ZVMEFECCManagerImpl::isFocusSupported(std::uint8_t source, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEFECCManagerImpl isFocusSupported:error:]", error,
                       [source](FECCManager& m) { return m.IsFocusSupported(source); });
}

bool ZVMEFECCManagerImpl::isMotionVideoSupported(std::uint8_t source, ZVMEErrorPtr* error) const {
    return Query<bool>("-[ZVMEFECCManagerImpl isMotionVideoSupported:error:]", error,
                       [source](FECCManager& m) { return m.IsMotionVideoSupported(source); });
}

bool ZVMEFECCManagerImpl::isNormalResolutionSISupported(std::uint8_t source,
                                                        ZVMEErrorPtr* error) const {
    return Query<bool>(
        "-[ZVMEFECCManagerImpl isNormalResolutionSISupported:error:]", error,
        [source](FECCManager& m) { return m.IsNormalResolutionSISupported(source); });
}

bool ZVMEFECCManagerImpl::isDoubleResolutionSISupported(std::uint8_t source,
                                                        ZVMEErrorPtr* error) const {
    return Query<bool>(
        "-[ZVMEFECCManagerImpl isDoubleResolutionSISupported:error:]", error,
        [source](FECCManager& m) { return m.IsDoubleResolutionSISupported(source); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandPTZF(std::uint8_t command, std::int64_t timeOut) {
    // Limited before the lambda is built, so the engine receives the clamped time and an
    // out-of-range time is not reported to the caller.
    const long timeout = facade::FECCTimeout(timeOut);
    return Act("-[ZVMEFECCManagerImpl sendCommandPTZF:timeOut:]",
               [command, timeout](FECCManager& m) { return m.SendCommandPTZF(command, timeout); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandPTZFStart(std::uint8_t command) {
    return Act("-[ZVMEFECCManagerImpl sendCommandPTZFStart:]",
               [command](FECCManager& m) { return m.SendCommandPTZFStart(command); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandPTZFStop(std::uint8_t command) {
    // The facade does not record what sendCommandPTZFStart began, so the caller has to name the
    // command again to stop it.
    return Act("-[ZVMEFECCManagerImpl sendCommandPTZFStop:]",
               [command](FECCManager& m) { return m.SendCommandPTZFStop(command); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandSelectVideoSource(std::uint8_t source,
                                                               std::int32_t mode) {
    // The 32-bit mode of the public signature is reduced to the one byte the engine call takes.
    const std::uint8_t quality = facade::FECCVideoMode(mode);
    return Act("-[ZVMEFECCManagerImpl sendCommandSelectVideoSource:mode:]",
               [source, quality](FECCManager& m) {
                   return m.SendCommandSelectVideoSource(source, quality);
               });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandStorePreset(std::uint8_t preset) {
    // The preset number is not compared with presetsNum() here; whether it is accepted is up to
    // the engine.
    return Act("-[ZVMEFECCManagerImpl sendCommandStorePreset:]",
               [preset](FECCManager& m) { return m.SendCommandStorePreset(preset); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::sendCommandActivatePreset(std::uint8_t preset) {
    return Act("-[ZVMEFECCManagerImpl sendCommandActivatePreset:]",
               [preset](FECCManager& m) { return m.SendCommandActivatePreset(preset); });
}

ZVMEErrorPtr ZVMEFECCManagerImpl::getVideoSourceIDs(std::vector<std::uint8_t>* sourceIDs) const {
    // The list goes to the caller's vector and the return value is left for the error, the reverse
    // of the queries that take an error slot.
    return GetInto("-[ZVMEFECCManagerImpl getVideoSourceIDs:]", sourceIDs,
                   [](FECCManager& m) { return m.GetVideoSourceIDs(); });
}

std::string ZVMEFECCManagerImpl::videoSourceName(std::uint8_t source, ZVMEErrorPtr* error) const {
    // The conversion of the engine's text runs inside the lambda, so it is part of the query and
    // not a step after it.
    return Query<std::string>(
        "-[ZVMEFECCManagerImpl videoSourceName:error:]", error,
        [source](FECCManager& m) { return facade::TextFromEngine(m.VideoSourceName(source)); });
}
