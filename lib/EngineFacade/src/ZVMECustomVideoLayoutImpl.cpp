/*
 * Lets an application arrange the panes of a custom video layout that lives in the engine. The
 * methods that change panes first check their signed 64-bit coordinates in Validate, then cast
 * them to the engine's unsigned type and forward them through Act. The methods shown keep no pane
 * list of their own, so the engine's layout object holds the state. Adding, removing, editing and
 * applying are separate engine calls, each with its own error result.
 */
#include "EngineFacade/ZVMECustomVideoLayoutImpl.h"

#include <utility>

#include "EngineFacade/PaneChecks.h"
#include "EngineFacade/ZVMEParticipantImpl.h"
#include "conference/CustomVideoLayout.h"
#include "conference/Participant.h"

using conference::CustomVideoLayout;

const facade::FacadeIdentity ZVMECustomVideoLayoutImpl::kIdentity = {
    "ZVMECustomVideoLayoutImpl", "conference::CustomVideoLayout", "conference::CustomVideoLayout",
    "ZVMECustomVideoLayout", ""};

std::shared_ptr<ZVMECustomVideoLayoutImpl> ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(
    std::shared_ptr<CustomVideoLayout> layout, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECustomVideoLayoutImpl>(std::move(layout), std::move(context));
}

ZVMECustomVideoLayoutImpl::ZVMECustomVideoLayoutImpl(
    std::shared_ptr<CustomVideoLayout> layout, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(layout), std::move(context), kIdentity) {}

// The engine's width is converted to the signed 64-bit type that the facade uses for coordinates,
// so callers can compare it with pane edges without mixing signed and unsigned values.
std::int64_t ZVMECustomVideoLayoutImpl::logicalWidth() const {
    return GetValue<std::int64_t>("-[ZVMECustomVideoLayoutImpl logicalWidth]",
                                  [](const CustomVideoLayout& layout) {
                                      return static_cast<std::int64_t>(layout.GetLogicalWidth());
                                  });
}

std::int64_t ZVMECustomVideoLayoutImpl::logicalHeight() const {
    return GetValue<std::int64_t>("-[ZVMECustomVideoLayoutImpl logicalHeight]",
                                  [](const CustomVideoLayout& layout) {
                                      return static_cast<std::int64_t>(layout.GetLogicalHeight());
                                  });
}

ZVMEErrorPtr ZVMECustomVideoLayoutImpl::addPane(
    std::int32_t source, const std::shared_ptr<ZVMEParticipant>& pParticipant, std::int64_t left,
    std::int64_t top, std::int64_t right, std::int64_t bottom) {
    static constexpr const char* kName =
        "-[ZVMECustomVideoLayoutImpl addPane:pParticipant:left:top:right:bottom:]";
    // Filled by the check callback and read by the action callback, so the two depend on running
    // in that order.
    std::shared_ptr<conference::Participant> participant;
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            // A null participant is let through: the local stays null and the engine gets null
            // with the pane's source.
            if (pParticipant) {
                // Only ZVMEParticipantImpl can give out an engine participant. Another
                // implementation of the interface is reported as argument 2 instead of being
                // passed on as if no participant had been named.
                const auto* ours = dynamic_cast<const ZVMEParticipantImpl*>(pParticipant.get());
                if (ours == nullptr) {
                    errors.AddInvalidArg(2, "pParticipant", KDVE_InvalidArgumentType);
                } else {
                    participant = ours->impl();
                }
            }
            // The 3 is the position of left in the argument list, counted from 1 after source and
            // pParticipant; the other edges follow it.
            facade::CheckPane(errors, 3, left, top, right, bottom);
        },
        [&] {
            return Act(kName, [&](CustomVideoLayout& layout) {
                return layout.AddPane(
                    static_cast<conference::KDCustomVideoLayoutVideoSource>(source), participant,
                    static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(top),
                    static_cast<std::uint64_t>(right), static_cast<std::uint64_t>(bottom));
            });
        });
}

// A pane is named by a point and not by an index or handle. Which pane the point means is decided
// by the engine's RemovePane.
ZVMEErrorPtr ZVMECustomVideoLayoutImpl::removePane(std::int64_t x, std::int64_t y) {
    static constexpr const char* kName = "-[ZVMECustomVideoLayoutImpl removePane:y:]";
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            // Each coordinate is checked under its own number and name, so an error can tell which
            // of the two was wrong.
            facade::CheckNotNegative(errors, 1, "x", x);
            facade::CheckNotNegative(errors, 2, "y", y);
        },
        [&] {
            return Act(kName, [&](CustomVideoLayout& layout) {
                return layout.RemovePane(static_cast<std::uint64_t>(x),
                                         static_cast<std::uint64_t>(y));
            });
        });
}

// Takes a point, as removePane does, and the four new edges, as addPane does, and applies the
// checks of both. Source and participant are not among the arguments; changing them is not
// possible through this call.
ZVMEErrorPtr ZVMECustomVideoLayoutImpl::editPane(std::int64_t x, std::int64_t y,
                                                 std::int64_t left, std::int64_t top,
                                                 std::int64_t right, std::int64_t bottom) {
    static constexpr const char* kName =
        "-[ZVMECustomVideoLayoutImpl editPane:y:left:top:right:bottom:]";
    return Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            facade::CheckNotNegative(errors, 1, "x", x);
            facade::CheckNotNegative(errors, 2, "y", y);
            // left is argument 3 here as well, since x and y take the first two places. Adding a
            // parameter before it means changing this number.
            facade::CheckPane(errors, 3, left, top, right, bottom);
        },
        [&] {
            return Act(kName, [&](CustomVideoLayout& layout) {
                return layout.EditPane(
                    static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y),
                    static_cast<std::uint64_t>(left), static_cast<std::uint64_t>(top),
                    static_cast<std::uint64_t>(right), static_cast<std::uint64_t>(bottom));
            });
        });
}

// Needs no Validate, as there are no arguments to check; the engine's own answer is the result.
ZVMEErrorPtr ZVMECustomVideoLayoutImpl::apply() {
    return Act("-[ZVMECustomVideoLayoutImpl apply]",
               [](CustomVideoLayout& layout) { return layout.Apply(); });
}
