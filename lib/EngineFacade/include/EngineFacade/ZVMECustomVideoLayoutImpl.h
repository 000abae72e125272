/*
 * Lets an application build up a conference's video layout pane by pane. Panes have no identifier
 * in this interface: they are added with a rectangle and later addressed by coordinates. Applying
 * the layout is a call of its own, apart from the calls that work on panes. The operations hand
 * back a ZVMEErrorPtr, while the two logical size getters have no way to report a failure.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECustomVideoLayout.h"

namespace conference {
class CustomVideoLayout;
}

// The facade of a conference's custom video layout. Its collector only
// reports the refused coordinates and participant arguments.
class ZVMECustomVideoLayoutImpl final : public ZVMECustomVideoLayout,
                                        public facade::FacadeObject<conference::CustomVideoLayout> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECustomVideoLayoutImpl> CreateFromCustomVideoLayout(
        std::shared_ptr<conference::CustomVideoLayout> layout,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECustomVideoLayoutImpl(std::shared_ptr<conference::CustomVideoLayout> layout,
                              std::shared_ptr<const facade::FacadeContext> context);

    std::shared_ptr<conference::CustomVideoLayout> impl() const { return Impl(); }

    std::int64_t logicalWidth() const override;
    std::int64_t logicalHeight() const override;
    ZVMEErrorPtr addPane(std::int32_t source, const std::shared_ptr<ZVMEParticipant>& pParticipant,
                         std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom) override;
    ZVMEErrorPtr removePane(std::int64_t x, std::int64_t y) override;
    // The first pair, x and y, picks the existing pane; the last four values are its new
    // rectangle. All six share one type, so swapped arguments still compile.
    ZVMEErrorPtr editPane(std::int64_t x, std::int64_t y, std::int64_t left, std::int64_t top,
                          std::int64_t right, std::int64_t bottom) override;
    ZVMEErrorPtr apply() override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
