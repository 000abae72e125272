/*
 * Switches an engine H323Registration on and off, changes its settings and reads them back.
 * Actions go through Act and return an error object, while the getters return bare values or text
 * with no error outlet. The settings are written together in one call but read one by one, and the
 * password itself has no getter. No setting is cached here, so each getter asks the engine object
 * anew.
 */
#include "EngineFacade/ZVMEH323RegistrationImpl.h"

#include <utility>

namespace {

// Changes the integer type while keeping "not given" apart from a number: an empty optional stays
// empty, and 0 stays a given 0.
std::optional<long> Long(std::optional<std::int64_t> value) {
    if (!value) {
        return std::nullopt;
    }
    return static_cast<long>(*value);
}

}  // namespace

const facade::FacadeIdentity ZVMEH323RegistrationImpl::kIdentity = {
    "ZVMEH323RegistrationImpl", "H323Registration", "H323Registration"};

std::shared_ptr<ZVMEH323RegistrationImpl> ZVMEH323RegistrationImpl::CreateFromH323Registration(
    std::shared_ptr<H323Registration> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    // Both pointers are moved on, so the caller's arguments end up as shared owners inside the new
    // facade without extra reference counting.
    return facade::MakeFacade<ZVMEH323RegistrationImpl>(std::move(engine), std::move(context));
}

ZVMEH323RegistrationImpl::ZVMEH323RegistrationImpl(
    std::shared_ptr<H323Registration> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMEH323RegistrationImpl::enable() {
    // The engine's own result is what the lambda returns, so Act sees a refusal by the engine as
    // well as a success.
    return Act("-[ZVMEH323RegistrationImpl enable]",
               [](H323Registration& engine) { return engine.Enable(); });
}

ZVMEErrorPtr ZVMEH323RegistrationImpl::disable() {
    return Act("-[ZVMEH323RegistrationImpl disable]",
               [](H323Registration& engine) { return engine.Disable(); });
}

ZVMEErrorPtr ZVMEH323RegistrationImpl::registerNow() {
    // Takes no settings: it works with whatever the engine holds at that moment, so new values
    // have to go in through setH323Registration first.
    return Act("-[ZVMEH323RegistrationImpl registerNow]",
               [](H323Registration& engine) { return engine.RegisterNow(); });
}

ZVMEErrorPtr ZVMEH323RegistrationImpl::setH323Registration(
    const std::optional<std::string>& host, std::optional<std::int64_t> port,
    const std::optional<std::string>& alias, const std::optional<std::string>& extension,
    const std::optional<std::string>& ID, std::optional<bool> usePassword,
    const std::optional<std::string>& password, std::optional<bool> savePassword,
    std::optional<std::int64_t> TTL) {
    // The password goes to the engine only; nothing here logs it.
    return Act(
        "-[ZVMEH323RegistrationImpl "
        "setH323Registration:port:alias:extension:ID:usePassword:password:savePassword:"
        "TTL:]",
        [&](H323Registration& engine) {
            // All nine values go over in a single engine call, so there is no half-applied state
            // between them on this side. Values that were not given are passed on as empty
            // optionals, not replaced by defaults. The lambda captures by reference, so it must
            // run before this method returns.
            return engine.SetRegistration(host, Long(port), alias, extension, ID, usePassword,
                                          password, savePassword, Long(TTL));
        });
}

std::int32_t ZVMEH323RegistrationImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMEH323RegistrationImpl state]", [](H323Registration& e) {
        // The engine's enumeration is handed out as its plain number; renumbering it would change
        // what callers see.
        return static_cast<std::int32_t>(e.GetState());
    });
}

std::int32_t ZVMEH323RegistrationImpl::reasonCode() const {
    return GetValue<std::int32_t>(
        "-[ZVMEH323RegistrationImpl reasonCode]",
        [](H323Registration& e) { return static_cast<std::int32_t>(e.GetReasonCode()); });
}

bool ZVMEH323RegistrationImpl::enabled() const {
    return GetValue<bool>("-[ZVMEH323RegistrationImpl enabled]",
                          [](H323Registration& e) { return e.IsEnabled(); });
}

std::string ZVMEH323RegistrationImpl::gatekeeperHost() const {
    // The gatekeeper getters each make their own engine call, so a host and a port read one after
    // the other may straddle a change made in between.
    return GetText("-[ZVMEH323RegistrationImpl gatekeeperHost]",
                   [](H323Registration& e) { return e.GetGatekeeperHost(); });
}

std::int64_t ZVMEH323RegistrationImpl::gatekeeperPort() const {
    return GetValue<std::int64_t>("-[ZVMEH323RegistrationImpl gatekeeperPort]",
                                  [](H323Registration& e) { return e.GetGatekeeperPort(); });
}

std::string ZVMEH323RegistrationImpl::gatekeeperAlias() const {
    return GetText("-[ZVMEH323RegistrationImpl gatekeeperAlias]",
                   [](H323Registration& e) { return e.GetGatekeeperAlias(); });
}

std::string ZVMEH323RegistrationImpl::extension() const {
    return GetText("-[ZVMEH323RegistrationImpl extension]",
                   [](H323Registration& e) { return e.GetExtension(); });
}

std::string ZVMEH323RegistrationImpl::gatekeeperID() const {
    return GetText("-[ZVMEH323RegistrationImpl gatekeeperID]",
                   [](H323Registration& e) { return e.GetGatekeeperID(); });
}

bool ZVMEH323RegistrationImpl::usePassword() const {
    // Tells whether a password is used, not what it is.
    return GetValue<bool>("-[ZVMEH323RegistrationImpl usePassword]",
                          [](H323Registration& e) { return e.GetUsePassword(); });
}

std::int64_t ZVMEH323RegistrationImpl::TTL() const {
    return GetValue<std::int64_t>("-[ZVMEH323RegistrationImpl TTL]",
                                  [](H323Registration& e) { return e.GetTTL(); });
}
