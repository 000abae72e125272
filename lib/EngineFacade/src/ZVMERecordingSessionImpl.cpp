/*
 * Wraps one engine recording session: playback and recording control, a few reads, and state
 * events. The control methods go through Act without looking at state() first, so whether a step
 * fits the session's present state isn't decided here. State changes reach handlers through
 * FacadeRecordingSessionEventHandler, which turns the engine enums into 32-bit numbers.
 */
#include "EngineFacade/ZVMERecordingSessionImpl.h"

#include <utility>

const facade::FacadeIdentity ZVMERecordingSessionImpl::kIdentity = {
    "ZVMERecordingSessionImpl", "recording::Session", "recording::Session"};

std::shared_ptr<ZVMERecordingSessionImpl> ZVMERecordingSessionImpl::CreateFromRecordingSession(
    std::shared_ptr<recording::Session> session,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMERecordingSessionImpl>(std::move(session), std::move(context));
}

ZVMERecordingSessionImpl::ZVMERecordingSessionImpl(
    std::shared_ptr<recording::Session> session,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(session), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMERecordingSessionImpl::open() {
    return Act("open", [](recording::Session& session) { return session.Open(); });
}

ZVMEErrorPtr ZVMERecordingSessionImpl::play() {
    return Act("play", [](recording::Session& session) { return session.Play(); });
}

ZVMEErrorPtr ZVMERecordingSessionImpl::start() {
    return Act("start", [](recording::Session& session) { return session.Start(); });
}

ZVMEErrorPtr ZVMERecordingSessionImpl::pause() {
    return Act("pause", [](recording::Session& session) { return session.Pause(); });
}

ZVMEErrorPtr ZVMERecordingSessionImpl::stop() {
    return Act("stop", [](recording::Session& session) { return session.Stop(); });
}

// GetInto takes the place for the answer and leaves the return value for the error, so an inactive
// session and a failed read can be told apart. state() below has no such second channel.
ZVMEErrorPtr ZVMERecordingSessionImpl::isActive(bool* active) const {
    return GetInto("isActive:", active,
                   [](recording::Session& session) { return session.IsActive(); });
}

// The cast sits inside the lambda so that its result already has the type the out parameter points
// to, and the engine enum stays on this side.
ZVMEErrorPtr ZVMERecordingSessionImpl::sessionType(std::int32_t* type) const {
    return GetInto("sessionType:", type, [](recording::Session& session) {
        return static_cast<std::int32_t>(session.SessionType());
    });
}

ZVMEErrorPtr ZVMERecordingSessionImpl::key(std::string* key) const {
    return GetInto("key:", key, [](recording::Session& session) { return session.Key(); });
}

std::int32_t ZVMERecordingSessionImpl::state() const {
    return GetValue<std::int32_t>(
        "-[ZVMERecordingSessionImpl state]",
        [](recording::Session& session) { return static_cast<std::int32_t>(session.GetState()); });
}

// The session is its own event source, and the reference return type keeps the lambda from copying
// it. removeEventHandler() has to name the same adaptor type and source as this method.
void ZVMERecordingSessionImpl::addEventHandler(
    std::shared_ptr<ZVMERecordingSessionEvents> handler) const {
    AddHandler<FacadeRecordingSessionEventHandler>(
        "addEventHandler:", std::move(handler),
        [](recording::Session& session) -> recording::Session& { return session; });
}

void ZVMERecordingSessionImpl::removeEventHandler(
    const std::shared_ptr<ZVMERecordingSessionEvents>& handler) const {
    RemoveHandler<FacadeRecordingSessionEventHandler>(
        "removeEventHandler:", handler,
        [](recording::Session& session) -> recording::Session& { return session; });
}

// Carries only the two numbers and not the session, so a handler registered with several sessions
// can't tell from the arguments which one changed.
void FacadeRecordingSessionEventHandler::OnStateChanged(KDRecordingSessionState state,
                                                        KDRSSReasonCode reason) {
    Deliver(&ZVMERecordingSessionEvents::OnStateChanged, static_cast<std::int32_t>(state),
            static_cast<std::int32_t>(reason));
}
