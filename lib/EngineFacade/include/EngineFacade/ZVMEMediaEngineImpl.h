#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "MediaEngine/MediaEngine.h"
#include "ZVME/ZVMEMediaEngine.h"
#include "zor/base/SafetyFlag.h"

// The root facade object. It alone owns the engine root; its release ends
// the root's liveness first (every object it made answers its gone values
// from then on) and then destroys the engine on the releasing thread, or on
// a thread of its own when released on "DefDisp".
class ZVMEMediaEngineImpl final : public ZVMEMediaEngine, public facade::FacadeObject<MediaEngine> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine (no context is made then).
    static std::shared_ptr<ZVMEMediaEngineImpl> Create(
        std::shared_ptr<MediaEngine> engine, std::shared_ptr<zor::medialib::UiExecutor> executor);

    ~ZVMEMediaEngineImpl() override;

    ZVMEErrorPtr initialize(const std::optional<std::string>& applicationProfile) override;
    ZVMEErrorPtr terminate() override;
    std::string version() const override;
    std::string appUserAgent() const override;
    std::string buildDate() const override;
    std::string applicationProfile() const override;
    std::shared_ptr<ZVMEEndpoint> endpoint() const override;
    std::shared_ptr<ZVMEDebugLogging> debugLogging() const override;
    std::shared_ptr<ZVMEHardwareCaps> hardwareCaps() const override;
    void setExtraCAFile(const std::optional<std::string>& path) override;
    std::string extraCAFile() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    struct Root {
        zor::base::SafetyFlag alive;
    };
    ZVMEMediaEngineImpl(std::shared_ptr<MediaEngine> engine,
                        std::shared_ptr<const facade::FacadeContext> context,
                        std::unique_ptr<Root> root);

    std::unique_ptr<Root> m_root;
};
