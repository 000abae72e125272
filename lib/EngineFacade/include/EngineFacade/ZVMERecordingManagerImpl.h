/*
 * Manages where recordings are stored and which recording sessions exist. Sessions go out to the
 * application as ZVMERecordingSession facades, and the same facades come back in for deletion.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMERecordingManager.h"
#include "recording/Manager.h"

// The facade of the endpoint's recording manager.
class ZVMERecordingManagerImpl final : public ZVMERecordingManager,
                                       public facade::FacadeObject<recording::Manager> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMERecordingManagerImpl> CreateFromRecordingManager(
        std::shared_ptr<recording::Manager> manager,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMERecordingManagerImpl(std::shared_ptr<recording::Manager> manager,
                             std::shared_ptr<const facade::FacadeContext> context);

    // The path is written through the pointer and the error is returned, so an empty path is not
    // by itself a sign of failure.
    ZVMEErrorPtr getDefaultStorageRoot(std::string* storageRoot) const override;
    ZVMEErrorPtr getStorageRoot(std::string* storageRoot) const override;
    ZVMEErrorPtr setStorageRoot(const std::optional<std::string>& storageRoot) override;
    std::shared_ptr<ZVMERecordingSession> createSession(std::int32_t storageType,
                                                        ZVMEErrorPtr* error) override;
    // The engine knows only its own session type, so the facade passed in has to be traced back to
    // it, which is what ZVMERecordingSessionImpl::impl() is for.
    ZVMEErrorPtr deleteSession(const std::shared_ptr<ZVMERecordingSession>& session) override;
    // Check for a value first: no list at all is a different answer from a list without sessions.
    std::optional<std::vector<std::shared_ptr<ZVMERecordingSession>>> recordingSessions()
        const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
