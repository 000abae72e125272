/*
 * Gives applications the engine's debug log: they can write entries, read and replace the
 * configuration text, and fetch the compressed in-memory log as bytes or as Base64 text.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "MediaEngine/DebugLogging.h"
#include "ZVME/ZVMEDebugLogging.h"

// The debug-logging facade over the engine's DebugLogging.
class ZVMEDebugLoggingImpl final : public ZVMEDebugLogging,
                                   public facade::FacadeObject<DebugLogging> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEDebugLoggingImpl> CreateFromDebugLogging(
        std::shared_ptr<DebugLogging> engine, std::shared_ptr<const facade::FacadeContext> context);

    ZVMEDebugLoggingImpl(std::shared_ptr<DebugLogging> engine,
                         std::shared_ptr<const facade::FacadeContext> context);

    ZVMEErrorPtr log(std::int32_t level, const std::optional<std::string>& category,
                     const std::optional<std::string>& message) override;
    std::string configuration() const override;
    ZVMEErrorPtr setConfiguration(const std::optional<std::string>& configuration) override;
    // Having no value differs from an empty byte vector, so test the optional before using the
    // bytes.
    std::optional<std::vector<std::uint8_t>> inMemoryLogCompressed() const override;
    // A plain string cannot make that distinction. Base64 writes 4 characters for every 3 bytes or
    // part of them, so 1000 compressed bytes become 1336 characters.
    std::string inMemoryLogCompressedBase64() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
