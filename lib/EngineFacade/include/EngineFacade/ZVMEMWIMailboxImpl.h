/*
 * Shows an application whether messages are waiting in the endpoint's mailbox and lets it
 * configure that mailbox. Settings go in through one call, and the results are read per message
 * type.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "MWI/Mailbox.h"
#include "ZVME/ZVMEMWIMailbox.h"

// The message-waiting mailbox facade over the endpoint's MWI::Mailbox.
class ZVMEMWIMailboxImpl final : public ZVMEMWIMailbox, public facade::FacadeObject<MWI::Mailbox> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEMWIMailboxImpl> CreateFromMWIMailbox(
        std::shared_ptr<MWI::Mailbox> engine, std::shared_ptr<const facade::FacadeContext> context);

    ZVMEMWIMailboxImpl(std::shared_ptr<MWI::Mailbox> engine,
                       std::shared_ptr<const facade::FacadeContext> context);

    bool enabled() const override;
    std::string preferredMailboxURI() const override;
    // The mailbox has two addresses: the preferred one is a setting, while this one can only be
    // read here.
    std::string mailboxURI() const override;
    std::int32_t state() const override;
    std::int32_t stateReason() const override;
    // Both settings travel together, so a caller that only wants to flip `enabled` still has to
    // decide what to pass for the URI.
    ZVMEErrorPtr setMailboxSettings(bool enabled,
                                    const std::optional<std::string>& preferredMailboxURI) override;
    // False is also the ordinary answer for no messages, so only `error` sets a failed query
    // apart.
    bool isMessageWaiting(std::int32_t messageType, ZVMEErrorPtr* error) const override;
    std::shared_ptr<ZVMEMessagesSummary> getMessagesSummary(std::int32_t messageType,
                                                            ZVMEErrorPtr* error) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
