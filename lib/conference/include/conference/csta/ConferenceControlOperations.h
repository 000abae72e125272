#pragma once

// The operations on a CSTA conference as a whole: lock, mute all, the video
// layouts on offer, the layout mode and a custom layout. Each sends one
// request document in the conference's CSTA session, takes the answer or
// failure of that very request (same document and same CSeq), tells the
// conference through one internal completion event and ends succeeded for
// KDCCLRC_Success, failed otherwise. Used on the engine's dispatcher thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceTypes.h"
#include "conference/csta/SessionRequest.h"
#include "conference/fsm/AsyncOperation.h"
#include "zor/base/EventSource.h"

namespace conference::control::csta {

class CSTAConferenceUtils {
public:
    // The connection call ID of the conference's own participant; empty
    // when the context has no conference or the conference no such
    // participant.
    static std::string FetchSelfParticipantCallID(
        const std::shared_ptr<fsm::StateContextBase>& context);
};

class ConferenceControlAsync : public fsm::AsyncOperation,
                               public ::events::GenericEventsSource::EventsHandlerAdapter<
                                   conference::internal::events::ConferenceStateEventHandler*> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;

    explicit ConferenceControlAsync(std::shared_ptr<fsm::StateContextBase> context);
    ~ConferenceControlAsync() override;

    void Execute() override;
    // Leaves the session, then drops the context.
    void Release() override;

    // The session's notices; only those naming this operation's request
    // count.
    virtual void OnIncomingResponse(long cseq, const std::string& request,
                                    const std::string& response);
    virtual void OnIncomingResponseFailure(long cseq, const std::string& request, long sipCode);
    // Raises the operation's event, releases every handler registered on
    // the operation, then ends it by the reason.
    virtual void OnComplete(KDConferenceControlReasonCode reason, long sipResult) = 0;

    std::uint64_t GetRequestFingerprint() const { return m_request.GetFingerprint(); }

protected:
    virtual std::string BuildRequest(
        const std::shared_ptr<fsm::StateContextBase>& context) const = 0;
    // The reason the answer gives; the completion follows with status 200.
    virtual KDConferenceControlReasonCode OnIncomingResponse(const std::string& response) = 0;

    // Raises the event on the handlers, lets them all go and ends the
    // operation by the reason.
    template <class Event, class... Args>
    void Complete(KDConferenceControlReasonCode reason, Args&&... args) {
        Events::RaiseEvent(Event(), std::forward<Args>(args)...);
        m_events.RemoveAllHandlers();
        if (reason == KDCCLRC_Success) {
            OnSucceeded();
        } else {
            OnError();
        }
    }

private:
    bool IsMine(long cseq, const std::string& request) const;

    ::events::GenericEventsSource m_events;
    conference::csta::SessionNoticeRelay<ConferenceControlAsync> m_sessionHandler;
    conference::csta::SessionRequest m_request;
};

// Declares an operation's destructor, completion, request and reading of
// the answer.
#define ZOR_CONFERENCE_CONTROL_OPERATION(Name)                                      \
public:                                                                             \
    ~Name() override;                                                               \
    using ConferenceControlAsync::OnIncomingResponse;                               \
    void OnComplete(KDConferenceControlReasonCode reason, long sipResult) override; \
                                                                                    \
protected:                                                                          \
    std::string BuildRequest(const std::shared_ptr<fsm::StateContextBase>& context) \
        const override;                                                             \
    KDConferenceControlReasonCode OnIncomingResponse(const std::string& response) override

// Locks (true) or unlocks (false) the conference.
class ModifyConferenceLockAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(ModifyConferenceLockAsync);

public:
    ModifyConferenceLockAsync(std::shared_ptr<fsm::StateContextBase> context, bool lock);

private:
    bool m_lock;
};

// Mutes (true) or unmutes (false) every participant.
class MuteAllAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(MuteAllAsync);

public:
    MuteAllAsync(std::shared_ptr<fsm::StateContextBase> context, bool mute);

private:
    bool m_mute;
};

// Fetches the layouts on offer into a list the operation shares with its
// caller, so the list lives as long as the operation whatever the caller
// does. The answer's reader empties and fills it; a failed refresh leaves
// what the answer left.
class RefreshVideoLayoutsAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(RefreshVideoLayoutsAsync);

public:
    RefreshVideoLayoutsAsync(std::shared_ptr<fsm::StateContextBase> context,
                             std::shared_ptr<std::vector<std::string>> layouts);

    const std::shared_ptr<std::vector<std::string>>& GetLayouts() const { return m_layouts; }

private:
    std::shared_ptr<std::vector<std::string>> m_layouts;
};

// Asks the engine for the current layout frame and turns its automatic
// layout off. The answer must be a "SetLayout" document; a CSTA error gives
// its mapped reason.
class SwitchToCustomVideoLayoutModeAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(SwitchToCustomVideoLayoutModeAsync);

public:
    // The self connection's call ID is read here, once.
    explicit SwitchToCustomVideoLayoutModeAsync(std::shared_ptr<fsm::StateContextBase> context);

    const std::string& GetSelfCallID() const { return m_selfCallId; }

private:
    const std::string m_selfCallId;
    std::string m_response;
};

// Gives the layout back to the engine ("AUTO").
class SwitchToAutoVideoLayoutModeAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(SwitchToAutoVideoLayoutModeAsync);

public:
    // The self connection's call ID is read here, once.
    explicit SwitchToAutoVideoLayoutModeAsync(std::shared_ptr<fsm::StateContextBase> context);

    const std::string& GetSelfCallID() const { return m_selfCallId; }

private:
    const std::string m_selfCallId;
};

// Sends a custom layout document as it is; only a "SetLayoutResponse"
// answer is success.
class SetLayoutAsync : public ConferenceControlAsync {
    ZOR_CONFERENCE_CONTROL_OPERATION(SetLayoutAsync);

public:
    SetLayoutAsync(std::shared_ptr<fsm::StateContextBase> context, std::string request);

private:
    const std::string m_document;
};

#undef ZOR_CONFERENCE_CONTROL_OPERATION

}  // namespace conference::control::csta
