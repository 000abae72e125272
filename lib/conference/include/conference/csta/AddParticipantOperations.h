#pragma once

// The ways a participant is brought into a CSTA conference: the engine
// calls it (MakeCall "InviteParticipant"), or the local user's call with it
// is transferred to the conference (plainly, as an H.323 call, or as a
// WebRTC call once the media hardware is ready). Each operation raises one
// completion event and ends succeeded for KDPRC_Success, failed otherwise.
// Used on the engine's dispatcher thread: call-state, transfer and hardware
// notices, the H.323 timer and the posted hang-up all run there.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/HardwareHandler.h"
#include "conference/ConferenceStateEventHandler.h"
#include "conference/ParticipantTypes.h"
#include "conference/csta/SessionRequest.h"
#include "conference/fsm/AddParticipantOperation.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/base/EventSource.h"
#include "zor/base/Timer.h"

class EndpointBase;
class EndpointCall;

namespace conference {
class Participant;
}

namespace conference::participants::csta {

// What every add operation shares: the participant, the completion event
// and the end by the reason.
class AddParticipantAsyncBase : public fsm::AddParticipantOperation,
                                public ::events::GenericEventsSource::EventsHandlerAdapter<
                                    conference::internal::events::ConferenceStateEventHandler*> {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;
    using Events::AddHandler;
    using Events::RemoveHandler;
    using fsm::AddParticipantOperation::AddHandler;
    using fsm::AddParticipantOperation::RemoveHandler;

    AddParticipantAsyncBase(std::shared_ptr<fsm::StateContextBase> context,
                            std::shared_ptr<Participant> participant);
    ~AddParticipantAsyncBase() override;

    // Every add lets the manager choose how to invite.
    InviteMethod GetInviteMethod() const override { return NotChosen; }

    // Raises the completion event with the reason, then ends the operation
    // by it; the state and the SIP status are not passed on.
    virtual void OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                            long sipResult);

    const std::shared_ptr<Participant>& GetParticipant() const { return m_participant; }

protected:
    // The completion event to the participant-operation handlers.
    void RaiseCompleted(KDParticipantReasonCode reason);
    void EndBy(KDParticipantReasonCode reason);
    void DropParticipant() { m_participant.reset(); }
    void ReleaseStateHandlers() { m_events.RemoveAllHandlers(); }
    bool HasCompleted() const { return m_completed; }

private:
    ::events::GenericEventsSource m_events;
    std::shared_ptr<Participant> m_participant;
    bool m_completed = false;
};

// Asks the engine, in the conference's CSTA session, to call the
// participant.
class AddParticipantByMakeCallAsync : public AddParticipantAsyncBase {
public:
    // The target is the participant's URI, in the name-and-address form when
    // the participant has a display name and the URI is a SIP URL.
    AddParticipantByMakeCallAsync(std::shared_ptr<fsm::StateContextBase> context,
                                  std::shared_ptr<Participant> participant);
    ~AddParticipantByMakeCallAsync() override;

    void Execute() override;
    void Release() override;

    virtual void OnIncomingResponse(long cseq, const std::string& request,
                                    const std::string& response);
    virtual void OnIncomingResponseFailure(long cseq, const std::string& request, long sipCode);

protected:
    virtual std::string OnBuildRequest(const std::shared_ptr<fsm::StateContextBase>& context) const;
    virtual void OnRequestSent(bool sent);
    virtual void OnResponse(const std::string& response);
    virtual void OnResponseFailure(long sipCode);

private:
    bool IsMine(long cseq, const std::string& request) const;

    conference::csta::SessionNoticeRelay<AddParticipantByMakeCallAsync> m_sessionHandler;
    conference::csta::SessionRequest m_request;
};

// Transfers the local user's call with the participant to the conference.
class AddParticipantByCallTransferAsync : public AddParticipantAsyncBase {
public:
    AddParticipantByCallTransferAsync(std::shared_ptr<fsm::StateContextBase> context,
                                      std::shared_ptr<Participant> participant,
                                      std::shared_ptr<EndpointCall> call);
    ~AddParticipantByCallTransferAsync() override;

    bool IsCallTransfer() const override { return true; }
    std::shared_ptr<EndpointCall> GetTransferredCall() const override { return m_call; }

    void Execute() override;
    // Releases the operation, then fails it.
    void Cancel() override;
    void Release() override;

    // The call's notices. A call that ends unheld or comes back active
    // fails the transfer; one that comes back while held is hung up.
    virtual void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                             zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                             KDCallReasonCode reason, long sipResultCode);
    // The participant refused the transfer.
    virtual void OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>& call);
    // A failure with the participant still held is first shown in the
    // conference as a user in the failed state.
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                    long sipResult) override;

    // Hangs the call up from the current dispatcher's loop, after the
    // notice being handled has returned.
    static void DoTransferedCallHangupAsync(const std::shared_ptr<EndpointCall>& call);

    // The posted hang-up.
    class DoTransferedCallHangupDispatchCommand {
    public:
        explicit DoTransferedCallHangupDispatchCommand(std::shared_ptr<EndpointCall> call)
            : m_call(std::move(call)) {}
        void operator()() const;

    private:
        std::shared_ptr<EndpointCall> m_call;
    };

protected:
    // The private focus URI when known, else the focus URI.
    std::string FocusTarget() const;
    // Asks the call to transfer itself to the target; false when refused.
    bool RequestTransfer();
    long CallLastError() const;
    const std::shared_ptr<EndpointCall>& GetCall() const { return m_call; }
    // OnExecute, then listens to the call and takes the focus as the
    // target; false, having completed the add, without a context or call.
    bool StartExecute();

private:
    // Registered with the call in place of the operation, so the call
    // letting its handlers go never reaches the operation's own Release.
    class CallHandler : public EndpointCallEventHandlerDefaultImpl {
    public:
        explicit CallHandler(AddParticipantByCallTransferAsync& owner) : m_owner(owner) {}
        void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                         zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                         KDCallReasonCode reason, long sipResultCode) override {
            m_owner.OnCallState(call, state, mode, nextMode, reason, sipResultCode);
        }
        void OnTransferNegativeResponse(const std::shared_ptr<EndpointCall>& call) override {
            m_owner.OnTransferNegativeResponse(call);
        }

    private:
        AddParticipantByCallTransferAsync& m_owner;
    };

    std::shared_ptr<EndpointCall> m_call;
    CallHandler m_callHandler;
    bool m_listening = false;
};

// The transfer of an H.323 participant's call: a ringing incoming call is
// redirected; success is reported ON_COMPLETE_DELAY after the transfer has
// started or the call has ended. A call that comes back established while
// the delay runs fails the transfer.
class AddParticipantByH323CallTransferAsync : public AddParticipantByCallTransferAsync {
public:
    static constexpr unsigned ON_COMPLETE_DELAY = 2000;

    // The timer runs on the dispatcher current here.
    AddParticipantByH323CallTransferAsync(std::shared_ptr<fsm::StateContextBase> context,
                                          std::shared_ptr<Participant> participant,
                                          std::shared_ptr<EndpointCall> call);
    ~AddParticipantByH323CallTransferAsync() override;

    void Execute() override;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long sipResultCode) override;
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason,
                    long sipResult) override;
    void OnExpired();

    bool IsTimerRunning() const { return m_timer.is_started(); }

private:
    zor::base::MemberFunctionTimer<AddParticipantByH323CallTransferAsync,
                                   &AddParticipantByH323CallTransferAsync::OnExpired>
        m_timer;
};

// The transfer of a WebRTC participant's call, requested once the media
// hardware is ready; it is requested once.
class AddParticipantByWebRtcCallTransferAsync : public AddParticipantByCallTransferAsync {
public:
    AddParticipantByWebRtcCallTransferAsync(std::shared_ptr<fsm::StateContextBase> context,
                                            std::shared_ptr<Participant> participant,
                                            std::shared_ptr<EndpointCall> call);
    ~AddParticipantByWebRtcCallTransferAsync() override;

    void Execute() override;
    void Release() override;
    virtual void OnNewHardwareState(HardwareHandler::State state);

private:
    class HardwareWatch : public EndpointEventHandlerDefaultImpl {
    public:
        explicit HardwareWatch(AddParticipantByWebRtcCallTransferAsync& owner) : m_owner(owner) {}
        void OnNewHardwareState(HardwareHandler::State state) override {
            m_owner.OnNewHardwareState(state);
        }

    private:
        AddParticipantByWebRtcCallTransferAsync& m_owner;
    };

    void LeaveEndpoint();

    HardwareWatch m_watch;
    EndpointBase* m_watchedEndpoint = nullptr;
    bool m_requested = false;
};

}  // namespace conference::participants::csta
