/*
 * Starts and stops the endpoint's recording notifications and passes them to application handlers.
 * Control goes down through start and stop; events come up through a
 * FacadeRecordingNotificationServiceEventHandler, which turns the engine's session and view
 * objects into facade ones. Subscribing and starting are separate calls, and neither signature
 * implies the other.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMERecordingNotificationService.h"
#include "recording/NotificationService.h"

// The facade of the endpoint's recording notification service.
class ZVMERecordingNotificationServiceImpl final
    : public ZVMERecordingNotificationService,
      public facade::FacadeObject<recording::NotificationService> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMERecordingNotificationServiceImpl>
    CreateFromRecordingNotificationService(std::shared_ptr<recording::NotificationService> service,
                                           std::shared_ptr<const facade::FacadeContext> context);

    ZVMERecordingNotificationServiceImpl(std::shared_ptr<recording::NotificationService> service,
                                         std::shared_ptr<const facade::FacadeContext> context);

    ZVMEErrorPtr start() override;
    ZVMEErrorPtr stop() override;
    // A snapshot without an error output; whether a start or stop went through is told by the
    // error those calls return.
    bool isStarted() const override;
    // Const, so a caller holding only a const facade can still subscribe. This class declares no
    // field of its own to record the handler.
    void addEventHandler(
        std::shared_ptr<ZVMERecordingNotificationServiceEvents> handler) const override;
    void removeEventHandler(
        const std::shared_ptr<ZVMERecordingNotificationServiceEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of the service's four notifications to one application handler;
// each facade object is made on "DefDisp" inside the engine's call.
class FacadeRecordingNotificationServiceEventHandler final
    : public facadeevents::FacadeEventsHandler<recording::NotificationServiceEventHandler,
                                               ZVMERecordingNotificationServiceEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    // The four events share their state and reason types, so the kind of the first argument is
    // what tells whose recording changed: a session here, then a call, a conference or a
    // participant view.
    void OnLocalRecordingStateChanged(const std::shared_ptr<recording::Session>& session,
                                      KDRecordingSessionState state,
                                      KDRSSReasonCode reason) override;
    // The view is passed by const reference, so code that needs it after the event returns has to
    // copy the shared_ptr.
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<recording::CallView>& call,
                                               KDRecordingSessionState state,
                                               KDRSSReasonCode reason) override;
    void OnConferenceRecordingStateChanged(
        const std::shared_ptr<recording::ConferenceView>& conference, KDRecordingSessionState state,
        KDRSSReasonCode reason) override;
    // Concerns one participant, where the event above concerns the conference as a whole; a
    // handler showing both has to keep the two states apart.
    void OnParticipantRecordingStateChanged(
        const std::shared_ptr<recording::ParticipantView>& participant,
        KDRecordingSessionState state, KDRSSReasonCode reason) override;
};
