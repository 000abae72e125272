/*
 * Starts and stops the engine's recording notification service and carries its events to
 * ZVMERecordingNotificationServiceEvents handlers. The engine reports calls, conferences and
 * participants as recording views, so the callbacks first find the engine object behind the view,
 * then wrap it as a facade and pass it to Deliver with state and reason as 32-bit numbers. Each
 * kind of view has its own way back: CallOf for calls, a dynamic cast for conferences and FromView
 * for participants. Sessions need no such step.
 */
#include "EngineFacade/ZVMERecordingNotificationServiceImpl.h"

#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEConferenceImpl.h"
#include "EngineFacade/ZVMEParticipantImpl.h"
#include "EngineFacade/ZVMERecordingSessionImpl.h"
#include "conference/Conference.h"
#include "conference/Participant.h"
#include "endpoint/EndpointCall.h"

const facade::FacadeIdentity ZVMERecordingNotificationServiceImpl::kIdentity = {
    "ZVMERecordingNotificationServiceImpl", "recording::NotificationService",
    "recording::NotificationService"};

std::shared_ptr<ZVMERecordingNotificationServiceImpl>
ZVMERecordingNotificationServiceImpl::CreateFromRecordingNotificationService(
    std::shared_ptr<recording::NotificationService> service,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMERecordingNotificationServiceImpl>(std::move(service),
                                                                    std::move(context));
}

ZVMERecordingNotificationServiceImpl::ZVMERecordingNotificationServiceImpl(
    std::shared_ptr<recording::NotificationService> service,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(service), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMERecordingNotificationServiceImpl::start() {
    return Act("start", [](recording::NotificationService& service) { return service.Start(); });
}

ZVMEErrorPtr ZVMERecordingNotificationServiceImpl::stop() {
    return Act("stop", [](recording::NotificationService& service) { return service.Stop(); });
}

// Asks the engine each time instead of keeping a flag in start() and stop(), so there is no second
// copy of the state to hold in step.
bool ZVMERecordingNotificationServiceImpl::isStarted() const {
    return GetValue<bool>(
        "-[ZVMERecordingNotificationServiceImpl isStarted]",
        [](recording::NotificationService& service) { return service.IsStarted(); });
}

// The service is itself the event source, so the lambda returns it unchanged. The explicit
// reference return type matters: without it the lambda would return by value and try to copy the
// service. removeEventHandler() names the same adaptor type and source.
void ZVMERecordingNotificationServiceImpl::addEventHandler(
    std::shared_ptr<ZVMERecordingNotificationServiceEvents> handler) const {
    AddHandler<FacadeRecordingNotificationServiceEventHandler>(
        "addEventHandler:", std::move(handler),
        [](recording::NotificationService& service) -> recording::NotificationService& {
            return service;
        });
}

void ZVMERecordingNotificationServiceImpl::removeEventHandler(
    const std::shared_ptr<ZVMERecordingNotificationServiceEvents>& handler) const {
    RemoveHandler<FacadeRecordingNotificationServiceEventHandler>(
        "removeEventHandler:", handler,
        [](recording::NotificationService& service) -> recording::NotificationService& {
            return service;
        });
}

namespace {

// The engine call behind the recording view of a call, sharing the view's
// ownership; empty for another kind of view.
std::shared_ptr<EndpointCall> CallOf(const std::shared_ptr<recording::CallView>& view) {
    // A null view ends up here as well, since dynamic_cast of a null pointer gives null.
    const auto* recordingView = dynamic_cast<const EndpointCall::RecordingView*>(view.get());
    if (recordingView == nullptr) {
        return nullptr;
    }
    // The aliasing constructor points at the call but counts references on the view, so the view
    // lives as long as the result or a copy of it. A fresh shared_ptr made from the address would
    // set up a second, independent owner that deletes the call on its own.
    return std::shared_ptr<EndpointCall>(view, &recordingView->GetCall());
}

}  // namespace

void FacadeRecordingNotificationServiceEventHandler::OnLocalRecordingStateChanged(
    const std::shared_ptr<recording::Session>& session, KDRecordingSessionState state,
    KDRSSReasonCode reason) {
    Deliver(&ZVMERecordingNotificationServiceEvents::OnLocalRecordingStateChanged,
            std::shared_ptr<ZVMERecordingSession>(
                ZVMERecordingSessionImpl::CreateFromRecordingSession(session, Context())),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

// A view that CallOf doesn't recognise isn't filtered out here: MakeFacade is then given an empty
// engine call.
void FacadeRecordingNotificationServiceEventHandler::OnRemoteEndpointRecordingStateChanged(
    const std::shared_ptr<recording::CallView>& call, KDRecordingSessionState state,
    KDRSSReasonCode reason) {
    Deliver(&ZVMERecordingNotificationServiceEvents::OnRemoteEndpointRecordingStateChanged,
            std::shared_ptr<ZVMECall>(facade::MakeFacade<ZVMECallImpl>(CallOf(call), Context())),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

void FacadeRecordingNotificationServiceEventHandler::OnConferenceRecordingStateChanged(
    const std::shared_ptr<recording::ConferenceView>& conference, KDRecordingSessionState state,
    KDRSSReasonCode reason) {
    // The cast goes from the view to the conference behind it and shares its ownership; a view of
    // another kind gives an empty pointer. It needs the complete Conference type, hence the
    // include of Conference.h.
    Deliver(&ZVMERecordingNotificationServiceEvents::OnConferenceRecordingStateChanged,
            std::shared_ptr<ZVMEConference>(facade::MakeFacade<ZVMEConferenceImpl>(
                std::dynamic_pointer_cast<conference::Conference>(conference), Context())),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

void FacadeRecordingNotificationServiceEventHandler::OnParticipantRecordingStateChanged(
    const std::shared_ptr<recording::ParticipantView>& participant, KDRecordingSessionState state,
    KDRSSReasonCode reason) {
    Deliver(&ZVMERecordingNotificationServiceEvents::OnParticipantRecordingStateChanged,
            std::shared_ptr<ZVMEParticipant>(facade::MakeFacade<ZVMEParticipantImpl>(
                conference::Participant::FromView(participant), Context())),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}
