/*
 * Gives an application access to the engine's debug log: it can write entries, read and change the
 * configuration, and fetch the in-memory log in compressed form. Optional strings are turned into
 * plain ones before the engine is called, and each call goes to the DebugLogging object through a
 * FacadeObject helper. The log itself stays in the engine.
 */
#include "EngineFacade/ZVMEDebugLoggingImpl.h"

#include <memory>
#include <utility>

const facade::FacadeIdentity ZVMEDebugLoggingImpl::kIdentity = {
    "ZVMEDebugLoggingImpl", "DebugLogging", "DebugLogging", "ZVMEDebugLogging",
    "13DE6FF5-0005-46C0-8E28-C88C8B12C10C"};

std::shared_ptr<ZVMEDebugLoggingImpl> ZVMEDebugLoggingImpl::CreateFromDebugLogging(
    std::shared_ptr<DebugLogging> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEDebugLoggingImpl>(std::move(engine), std::move(context));
}

ZVMEDebugLoggingImpl::ZVMEDebugLoggingImpl(std::shared_ptr<DebugLogging> engine,
                                           std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMEDebugLoggingImpl::log(std::int32_t level,
                                       const std::optional<std::string>& category,
                                       const std::optional<std::string>& message) {
    // An absent category or message becomes an empty string. The lambda captures both locals by
    // reference, so they have to live until Act returns.
    const std::string name = category.value_or(std::string());
    const std::string text = message.value_or(std::string());
    return Act("-[ZVMEDebugLoggingImpl log:category:message:]", [&](DebugLogging& engine) {
        return engine.Log(static_cast<LOG_LEVEL>(level), name, text);
    });
}

std::string ZVMEDebugLoggingImpl::configuration() const {
    return GetText("-[ZVMEDebugLoggingImpl configuration]",
                   [](DebugLogging& engine) { return engine.GetConfiguration(); });
}

ZVMEErrorPtr ZVMEDebugLoggingImpl::setConfiguration(
    const std::optional<std::string>& configuration) {
    const std::string text = configuration.value_or(std::string());
    return Act("-[ZVMEDebugLoggingImpl setConfiguration:]",
               [&](DebugLogging& engine) { return engine.SetConfiguration(text); });
}

// Copies the engine's raw buffer into a vector. The lambda itself never returns nullopt, so an
// optional without a value could only come from GetValue.
std::optional<std::vector<std::uint8_t>> ZVMEDebugLoggingImpl::inMemoryLogCompressed() const {
    return GetValue<std::optional<std::vector<std::uint8_t>>>(
        "-[ZVMEDebugLoggingImpl inMemoryLogCompressed]", [](DebugLogging& engine) {
            // GetInMemoryLogCompressed takes this by reference and reports the buffer's length in
            // it.
            std::uint64_t size = 0;
            // The engine's buffer goes once it has been copied.
            const std::unique_ptr<unsigned char[]> bytes(engine.GetInMemoryLogCompressed(size));
            std::vector<std::uint8_t> data;
            // A null buffer skips the copy and gives an empty vector, still inside a filled
            // optional. A buffer with size 5 gives a vector of exactly those 5 bytes.
            if (bytes) {
                data.assign(bytes.get(), bytes.get() + size);
            }
            return std::optional<std::vector<std::uint8_t>>(std::move(data));
        });
}

std::string ZVMEDebugLoggingImpl::inMemoryLogCompressedBase64() const {
    return GetText("-[ZVMEDebugLoggingImpl inMemoryLogCompressedBase64]",
                   [](DebugLogging& engine) { return engine.GetInMemoryLogCompressedBase64(); });
}
