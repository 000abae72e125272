#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEIceFirewallTraversal.h"
#include "zor/fwt/IceFirewallTraversal.h"

// The firewall-traversal facade over the endpoint's IceFirewallTraversal; it
// checks the servers with the engine's own rule before anything is sent.
class ZVMEIceFirewallTraversalImpl final
    : public ZVMEIceFirewallTraversal,
      public facade::FacadeObject<zor::fwt::IceFirewallTraversal> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Where a server text breaks the rule: the offending piece and its
    // position in the text.
    struct ServerFault {
        std::string piece;
        std::size_t offset = 0;
    };
    // Nothing for an empty text or one server. Else, of the comma-separated
    // pieces (blanks trimmed): the first that is no server, or the second
    // when every piece is one (one server only); the whole text at 0 when
    // no piece says more (blanks or commas around one server, nothing at
    // all).
    static std::optional<ServerFault> CheckServer(std::string_view text);

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEIceFirewallTraversalImpl> CreateFromIceFirewallTraversal(
        std::shared_ptr<zor::fwt::IceFirewallTraversal> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEIceFirewallTraversalImpl(std::shared_ptr<zor::fwt::IceFirewallTraversal> engine,
                                 std::shared_ptr<const facade::FacadeContext> context);

    ZVMEErrorPtr isIceEnabled(bool* enabled) const override;
    ZVMEErrorPtr enableICE(bool enable) override;
    std::string configuredStunServer() const override;
    std::string configuredTurnServer() const override;
    std::string username() const override;
    std::string password() const override;
    std::int32_t transportTypes() const override;
    ZVMEErrorPtr setFirewallTraversal(const std::optional<std::string>& stunServer,
                                      const std::optional<std::string>& turnServer,
                                      const std::optional<std::string>& username,
                                      const std::optional<std::string>& password,
                                      const std::optional<std::int32_t>& transportTypes) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
