/*
 * Lets an application configure, switch and observe the endpoint's H.323 gatekeeper registration.
 * The settings go in together through setH323Registration and come back one at a time through the
 * getters. Progress is read as a state with a reason code.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "MediaEngine/H323Registration.h"
#include "ZVME/ZVMEH323Registration.h"

// The H.323 registration facade over the engine's H323Registration.
class ZVMEH323RegistrationImpl final : public ZVMEH323Registration,
                                       public facade::FacadeObject<H323Registration> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEH323RegistrationImpl> CreateFromH323Registration(
        std::shared_ptr<H323Registration> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEH323RegistrationImpl(std::shared_ptr<H323Registration> engine,
                             std::shared_ptr<const facade::FacadeContext> context);

    ZVMEErrorPtr enable() override;
    ZVMEErrorPtr disable() override;
    ZVMEErrorPtr registerNow() override;
    // An argument without a value is distinct from an empty text, a 0 or a false. Five of the
    // arguments are optional strings, so exchanging, say, alias and extension still compiles. The
    // password and savePassword have no getter in this class, so a caller cannot read them back.
    ZVMEErrorPtr setH323Registration(
        const std::optional<std::string>& host, std::optional<std::int64_t> port,
        const std::optional<std::string>& alias, const std::optional<std::string>& extension,
        const std::optional<std::string>& ID, std::optional<bool> usePassword,
        const std::optional<std::string>& password, std::optional<bool> savePassword,
        std::optional<std::int64_t> TTL) override;
    std::int32_t state() const override;
    // A separate call from state(), so the registration can move on between the two and the pair
    // need not match.
    std::int32_t reasonCode() const override;
    bool enabled() const override;
    std::string gatekeeperHost() const override;
    std::int64_t gatekeeperPort() const override;
    std::string gatekeeperAlias() const override;
    std::string extension() const override;
    std::string gatekeeperID() const override;
    bool usePassword() const override;
    std::int64_t TTL() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
