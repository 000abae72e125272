#pragma once

// The operations on a Lync focus conference as a whole. Locking sends one
// modifyConferenceLock request in an INFO of the conference's user session
// and takes the first SIP response the session reports while it is
// registered there; muting all starts each other audio participant's own
// mute or unmute and ends within its Execute. Each tells the conference
// through one internal completion event and ends succeeded for
// KDCCLRC_Success, failed otherwise. Used on the engine's default
// dispatcher only.

#include <memory>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/ConferenceTypes.h"
#include "conference/UniErrorInfo.h"
#include "conference/fsm/AsyncOperation.h"
#include "conference/lync/SessionOperation.h"
#include "zor/base/EventSource.h"

namespace conference {
class Participants;
}

namespace conference::control::lync {

// Locks (true) or unlocks (false) the conference.
class ModifyConferenceLockAsync : public fsm::AsyncOperation,
                                  public conference::lync::SessionOperation {
public:
    using fsm::AsyncOperation::OnError;
    using ProtoEventHandlerDefaultImpl::OnError;

    ModifyConferenceLockAsync(std::shared_ptr<fsm::StateContextBase> context, bool lock);
    ~ModifyConferenceLockAsync() override;

    void Execute() override;
    // Leaves the user session, then drops the context.
    void Release() override;
    // A value other than 0 ends it with KDCCLRC_Err.
    void OnError(long value) override;
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::string& body) override;
    // 200 with a body: its C3P answer; 200 without one: an error; 202:
    // success at once; any other: a SIP failure.
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    // Raises the completion event, lets every handler go, then ends the
    // operation by the reason.
    void OnComplete(KDConferenceControlReasonCode reason);

    bool GetLock() const { return m_lock; }
    const UniErrorInfo& GetErrorInfo() const { return m_errorInfo; }

private:
    const bool m_lock;
    UniErrorInfo m_errorInfo;
};

// Mutes (true) or unmutes (false) every other participant that has audio,
// each through its own operation.
class MuteAllAsync : public fsm::AsyncOperation,
                     public ::events::GenericEventsSource::EventsHandlerAdapter<
                         conference::internal::events::ConferenceStateEventHandler*> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;

    MuteAllAsync(std::shared_ptr<fsm::StateContextBase> context, bool mute);
    ~MuteAllAsync() override;

    void Execute() override;
    void Release() override;
    void MuteAll(const std::shared_ptr<Participants>& participants);
    void UnmuteAll(const std::shared_ptr<Participants>& participants);
    void OnComplete(KDConferenceControlReasonCode reason);

    bool GetMute() const { return m_mute; }

private:
    // Starts `start` on each other audio participant; false when any was
    // refused.
    template <class Start>
    bool ForEachOther(const std::shared_ptr<Participants>& participants, bool mute, Start start);

    ::events::GenericEventsSource m_events;
    const bool m_mute;
};

}  // namespace conference::control::lync
