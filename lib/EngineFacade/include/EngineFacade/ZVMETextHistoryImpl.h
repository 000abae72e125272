/*
 * Puts a facade over one call's transcript, so that an application can have it saved without
 * touching the engine's type. The factory turns an engine reference into the facade, and the base
 * class supplies the description and the identity test.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMETextHistory.h"

namespace endpoint {
// A declaration is enough to pass shared_ptrs around; code that calls into the history needs the
// full type.
class TextHistory;
}

// The facade of one call's transcript (endpoint::TextHistory).
class ZVMETextHistoryImpl final : public ZVMETextHistory,
                                  public facade::FacadeObject<endpoint::TextHistory> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMETextHistoryImpl> CreateFromTextHistory(
        std::shared_ptr<endpoint::TextHistory> history,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMETextHistoryImpl(std::shared_ptr<endpoint::TextHistory> history,
                        std::shared_ptr<const facade::FacadeContext> context);

    // Gives two answers: the returned error, and a number written through the caller's pointer.
    ZVMEErrorPtr save(std::int32_t* result) override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
