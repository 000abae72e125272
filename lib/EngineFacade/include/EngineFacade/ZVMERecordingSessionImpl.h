/*
 * Controls one recording session and reports its state. Commands go down to the engine session and
 * answer an error each; changes come back through a FacadeRecordingSessionEventHandler made for
 * one application handler. The state can also be read directly at any time.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMERecordingSession.h"
#include "recording/Session.h"

// The facade of one recording session.
class ZVMERecordingSessionImpl final : public ZVMERecordingSession,
                                       public facade::FacadeObject<recording::Session> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMERecordingSessionImpl> CreateFromRecordingSession(
        std::shared_ptr<recording::Session> session,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMERecordingSessionImpl(std::shared_ptr<recording::Session> session,
                             std::shared_ptr<const facade::FacadeContext> context);

    // The engine session, for the manager's deleteSession.
    std::shared_ptr<recording::Session> impl() const { return Impl(); }

    ZVMEErrorPtr open() override;
    ZVMEErrorPtr play() override;
    ZVMEErrorPtr start() override;
    ZVMEErrorPtr pause() override;
    ZVMEErrorPtr stop() override;
    // Activity, type and key are written through the pointer, with the error as the return value.
    // state() below has no such channel and answers a bare number.
    ZVMEErrorPtr isActive(bool* active) const override;
    ZVMEErrorPtr sessionType(std::int32_t* type) const override;
    ZVMEErrorPtr key(std::string* key) const override;
    std::int32_t state() const override;
    void addEventHandler(std::shared_ptr<ZVMERecordingSessionEvents> handler) const override;
    // A const operation like addEventHandler, so the code that subscribed through a const facade
    // can also unsubscribe through it.
    void removeEventHandler(
        const std::shared_ptr<ZVMERecordingSessionEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of one session's state changes to one application handler.
class FacadeRecordingSessionEventHandler final
    : public facadeevents::FacadeEventsHandler<recording::SessionEventHandler,
                                               ZVMERecordingSessionEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    // The event does not name its session, unlike OnLocalRecordingStateChanged of the notification
    // service. An application handler added to several sessions can't tell from these two values
    // which one changed.
    void OnStateChanged(KDRecordingSessionState state, KDRSSReasonCode reason) override;
};
