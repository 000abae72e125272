/*
 * Reads and changes the ICE, STUN and TURN settings of an engine IceFirewallTraversal. Most of the
 * work lies in setFirewallTraversal, which first looks for a live engine, then checks the server
 * texts and transport flags, and hands all five settings to the engine in one call. CheckServer
 * supports it by finding the exact part of a server text to blame and where that part starts. The
 * password can be written but reads back as a mask.
 */
#include "EngineFacade/ZVMEIceFirewallTraversalImpl.h"

#include <utility>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/base/SecureWipe.h"

using zor::fwt::IceFirewallTraversal;

const facade::FacadeIdentity ZVMEIceFirewallTraversalImpl::kIdentity = {
    "ZVMEIceFirewallTraversalImpl", "IceFirewallTraversal", "IceFirewallTraversal",
    "ZVMEIceFirewallTraversal", "CB3D3161-1B4B-4A35-AB2F-6EB29E285FFD"};

namespace {

constexpr const char* kSetter =
    "-[ZVMEIceFirewallTraversalImpl "
    "setFirewallTraversal:turnServer:username:password:transportTypes:]";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// 0 to 14 with the flag 4 clear.
bool ValidTransportTypes(std::int32_t types) {
    // Allows 0, 1, 2, 3, 8, 9, 10 and 11. For example 10 is 8 + 2 and passes, 6 is 4 + 2 and fails
    // on the flag, and 15 fails on the range.
    return types >= 0 && types <= 14 && (types & 4) == 0;
}

}  // namespace

std::optional<ZVMEIceFirewallTraversalImpl::ServerFault> ZVMEIceFirewallTraversalImpl::CheckServer(
    std::string_view text) {
    // The empty text counts as faultless, so a server can be given as empty without an error.
    if (text.empty() || IceFirewallTraversal::IsValidServer(text)) {
        return std::nullopt;
    }
    std::vector<ServerFault> pieces;
    // The bound includes text.size(), so a text ending in a comma gets one last, empty piece. Each
    // round handles the part up to the next comma.
    for (std::size_t begin = 0; begin <= text.size();) {
        const std::size_t comma = text.find(',', begin);
        std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        std::size_t first = begin;
        // Blanks are skipped by moving indexes and not by copying, so first stays an offset into
        // the whole text.
        while (first < end && IsBlank(text[first])) {
            ++first;
        }
        while (end > first && IsBlank(text[end - 1])) {
            --end;
        }
        // Pieces that are empty or all blanks are passed over and are never the fault themselves.
        if (end > first) {
            ServerFault piece{std::string(text.substr(first, end - first)), first};
            if (!IceFirewallTraversal::IsValidServer(piece.piece)) {
                // The first piece that is invalid on its own is the one reported.
                return piece;
            }
            pieces.push_back(std::move(piece));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        begin = comma + 1;
    }
    if (pieces.size() >= 2) {
        // Every piece is valid alone but the whole is not, so the second server is the one too
        // many. If a and b are each valid, "a, b" gives the piece "b" with offset 3.
        return std::move(pieces[1]);
    }
    // With one valid piece or none, no single part is to blame, so the whole text is reported from
    // offset 0. If a is valid, "a," ends here.
    return ServerFault{std::string(text), 0};
}

std::shared_ptr<ZVMEIceFirewallTraversalImpl>
ZVMEIceFirewallTraversalImpl::CreateFromIceFirewallTraversal(
    std::shared_ptr<IceFirewallTraversal> engine,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEIceFirewallTraversalImpl>(std::move(engine), std::move(context));
}

ZVMEIceFirewallTraversalImpl::ZVMEIceFirewallTraversalImpl(
    std::shared_ptr<IceFirewallTraversal> engine,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMEIceFirewallTraversalImpl::isIceEnabled(bool* enabled) const {
    return GetInto("-[ZVMEIceFirewallTraversalImpl isIceEnabled:]", enabled,
                   [](IceFirewallTraversal& engine) { return engine.IsIceEnabled(); });
}

ZVMEErrorPtr ZVMEIceFirewallTraversalImpl::enableICE(bool enable) {
    return Act("-[ZVMEIceFirewallTraversalImpl enableICE:]",
               [enable](IceFirewallTraversal& engine) { return engine.EnableICE(enable); });
}

std::string ZVMEIceFirewallTraversalImpl::configuredStunServer() const {
    return GetText("-[ZVMEIceFirewallTraversalImpl configuredStunServer]",
                   [](IceFirewallTraversal& engine) { return engine.GetConfiguredStunServer(); });
}

std::string ZVMEIceFirewallTraversalImpl::configuredTurnServer() const {
    return GetText("-[ZVMEIceFirewallTraversalImpl configuredTurnServer]",
                   [](IceFirewallTraversal& engine) { return engine.GetConfiguredTurnServer(); });
}

std::string ZVMEIceFirewallTraversalImpl::username() const {
    return GetText("-[ZVMEIceFirewallTraversalImpl username]",
                   [](IceFirewallTraversal& engine) { return engine.GetUsername(); });
}

std::string ZVMEIceFirewallTraversalImpl::password() const {
    return GetText("-[ZVMEIceFirewallTraversalImpl password]", [](IceFirewallTraversal& engine) {
        std::string secret = engine.GetPassword();
        const bool set = !secret.empty();
        // Overwrites the local plain text before the string is released; the mask has six stars
        // whatever the length, so it tells only whether a password is set.
        zor::base::SecureWipe(secret.data(), secret.size());
        return std::string(set ? "******" : "");
    });
}

std::int32_t ZVMEIceFirewallTraversalImpl::transportTypes() const {
    return GetValue<std::int32_t>(
        "-[ZVMEIceFirewallTraversalImpl transportTypes]",
        [](IceFirewallTraversal& engine) { return engine.GetTransportTypes(); });
}

ZVMEErrorPtr ZVMEIceFirewallTraversalImpl::setFirewallTraversal(
    const std::optional<std::string>& stunServer, const std::optional<std::string>& turnServer,
    const std::optional<std::string>& username, const std::optional<std::string>& password,
    const std::optional<std::int32_t>& transportTypes) {
    // These two tests come before the argument checks, so a missing or terminated engine is
    // reported even when the arguments are wrong too.
    if (!Impl()) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    if (RootGone()) {
        return facade::EngineTerminated();
    }
    return Validate(
        kSetter,
        [&](facade::ValidationErrorsBase& errors) {
            const auto checkServer = [&errors](const std::optional<std::string>& server,
                                               unsigned index, const char* name) {
                // A server that was not given is not checked; it reaches the engine as an empty
                // optional.
                if (!server) {
                    return;
                }
                if (auto fault = CheckServer(*server)) {
                    using zor::base::InvalidStringParameterException;
                    // Moving the piece out leaves the offset intact, as they are separate members
                    // of the fault.
                    const InvalidStringParameterException entry(
                        zor::base::InvalidParameterException::InvalidSyntax, index, name,
                        std::move(fault->piece), nullptr,
                        InvalidStringParameterException::NoMaximumLength, fault->offset, true);
                    errors.AddInvalidArg(&entry);
                }
            };
            // Indexes are argument positions counted from 1, so transportTypes below is 5. Both
            // servers are checked even if the first has a fault; username and password are not
            // checked here.
            checkServer(stunServer, 1, "stunServer");
            checkServer(turnServer, 2, "turnServer");
            if (transportTypes && !ValidTransportTypes(*transportTypes)) {
                m_log.Error("%s: invalid transportTypes argument", kSetter);
                errors.AddInvalidArg(5, "transportTypes", KDVE_EnumerationOutOfRange);
            }
        },
        [&] {
            // Copied by hand from 32 bits to long so that "not given" stays distinct from a given
            // 0.
            std::optional<long> types;
            if (transportTypes) {
                types = *transportTypes;
            }
            return Act(kSetter, [&](IceFirewallTraversal& engine) {
                return engine.SetFirewallTraversal(stunServer, turnServer, username, password,
                                                   types);
            });
        });
}
