#pragma once

// Bringing the remote party of one of the endpoint's calls into a Lync focus
// conference. The operation holds the call (or takes it as it is), runs a
// delegated inner add operation that invites or dials the party, acts on
// the inner operation's protocol results through it, and ends when it ends.
// The inner operation's conference events are passed on to this
// operation's conference-event handlers. Used on the engine's default
// dispatcher only.

#include <functional>
#include <memory>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/fsm/CallsStateMonitor.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "conference/lync/AddParticipantOperations.h"

class EndpointCall;

namespace conference::participants::lync {

// The call is established: it is put on local hold first.
class AddParticipantByCallTransferAsync : public AddParticipantAsync,
                                          protected fsm::CallsStateMonitor::Listener {
public:
    AddParticipantByCallTransferAsync(const std::shared_ptr<fsm::StateContextBase>& context,
                                      const std::shared_ptr<Participant>& participant,
                                      const std::shared_ptr<EndpointCall>& call,
                                      const std::shared_ptr<AddParticipantAsync>& inner);
    ~AddParticipantByCallTransferAsync() override;

    // Holds the call, follows the calls and registers on the inner
    // operation; a call that cannot be held ends the operation.
    void Begin() override;
    // Runs the inner operation once the call is on local hold; while the
    // hold is still under way the held call's event runs it.
    void Execute() override;
    // Cancels the inner operation and ends this one failed.
    void Cancel() override;
    void Release() override;
    InviteMethod GetInviteMethod() const override;
    bool IsCallTransfer() const override { return true; }
    std::shared_ptr<EndpointCall> GetTransferredCall() const override { return m_call; }
    void SetConversationID(const std::string& id) override;

    // A local failure: the participant is disconnected, then the
    // completion.
    void OnError(KDParticipantReasonCode reason, long value) override;

    // The inner operation's events.
    virtual void OnError(SipStatusCode::Code code);
    virtual void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                            const conference::UniErrorInfo* error);
    virtual void OnRequest(KDParticipantReasonCode reason,
                           const std::shared_ptr<SipRequest>& request,
                           const conference::UniErrorInfo* error);
    // Raises this operation's completion, then ends by the reason once the
    // inner operation has returned.
    virtual void OnOperationCompleted(const std::string& operationID,
                                      const std::shared_ptr<Participant>& participant,
                                      KDParticipantReasonCode reason);

    // The monitor's reports.
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long code) override;
    void OnNewHardwareState(HardwareHandler::State state) override;

    using AddParticipantAsync::OnError;
    using AddParticipantAsync::OnRequest;
    using AddParticipantAsync::OnResponse;

    const std::shared_ptr<AddParticipantAsync>& GetInnerOperation() const { return m_inner; }
    bool IsMonitoring() const { return m_monitor.IsStarted(); }

protected:
    // The inner operation becomes an audio-only invitation.
    void SwitchToAppInviteMethod();
    void Listen();
    void Unlisten();
    void StartMonitor();
    void StopMonitor();
    // Runs `step` on the inner operation; a completion it reports ends this
    // operation only once the inner operation has told all and returned.
    void Through(const std::function<void()>& step);
    void ExecuteInner();

    // Whether a completion has been heard and waits for the inner
    // operation to return.
    bool IsEnding() const { return m_endPending; }

    std::shared_ptr<EndpointCall> m_call;
    std::shared_ptr<AddParticipantAsync> m_inner;

private:
    // Registered on the inner operation: a source releases the handlers it
    // lets go, which must not release this operation.
    class Relay : public fsm::events::ParticipantOperationEventHandler,
                  public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        explicit Relay(AddParticipantByCallTransferAsync& owner) : m_owner(owner) {}
        void OnError(SipStatusCode::Code code) override { m_owner.OnError(code); }
        void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                        const conference::UniErrorInfo* error) override {
            m_owner.OnResponse(code, response, error);
        }
        void OnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>& request,
                       const conference::UniErrorInfo* error) override {
            m_owner.OnRequest(reason, request, error);
        }
        void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& /*context*/,
                                  const std::string& operationID,
                                  const std::shared_ptr<Participant>& participant,
                                  KDParticipantReasonCode reason) override {
            m_owner.OnOperationCompleted(operationID, participant, reason);
        }
        void OnParticipantStateChangesOperationCompleted(
            const std::shared_ptr<Participant>& participant, KDParticipantState state,
            KDParticipantReasonCode reason, long value) override;
        void OnNewValueOfParticipantAlternateURI(const std::shared_ptr<Participant>& participant,
                                                 const std::string& uri) override;
        void OnNewValueOfParticipantEndpointID(const std::shared_ptr<Participant>& participant,
                                               const std::string& endpointId) override;

    private:
        AddParticipantByCallTransferAsync& m_owner;
    };

    Relay m_relay{*this};
    fsm::CallsStateMonitor m_monitor{*this};
    std::shared_ptr<fsm::StateContextBase> m_monitorContext;
    int m_depth = 0;
    bool m_endPending = false;
    KDParticipantReasonCode m_endReason = KDPRC_Success;
    bool m_innerExecuted = false;
};

// The call rings in (it is answered on hold) or is established on local
// hold; a 488 from the party's client is retried once through the held
// calls.
class AddParticipantByRingingCallTransferAsync : public AddParticipantByCallTransferAsync {
public:
    enum PendingResume { ResumeConferenceCall = 0, ResumeTransferredCall = 1, NothingToResume = 2 };

    AddParticipantByRingingCallTransferAsync(const std::shared_ptr<fsm::StateContextBase>& context,
                                             const std::shared_ptr<Participant>& participant,
                                             const std::shared_ptr<EndpointCall>& call,
                                             const std::shared_ptr<AddParticipantAsync>& inner);

    void Begin() override;
    void Execute() override;
    void OnError(SipStatusCode::Code code) override;
    void OnCallState(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                     zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                     KDCallReasonCode reason, long code) override;
    void OnNewHardwareState(HardwareHandler::State state) override;
    using AddParticipantByCallTransferAsync::OnError;

    bool IsRetriedAfterNotAcceptable() const { return m_retried; }
    int GetPendingResume() const { return m_pendingResume; }

private:
    void OnCallStateNormal(const std::shared_ptr<EndpointCall>& call, zor::sip::KDCallState state,
                           zor::sip::KDCallMode mode);
    void OnCallStateAfterNotAcceptableHere(const std::shared_ptr<EndpointCall>& call,
                                           zor::sip::KDCallState state, zor::sip::KDCallMode mode);
    std::shared_ptr<EndpointCall> ConferenceCall() const;

    bool m_retried = false;
    int m_pendingResume = NothingToResume;
};

// The call goes to a telephone number through a gateway: nothing is held;
// the focus dials out with a reference to the call, which the gateway
// replaces with the conference's leg.
class AddParticipantByPstnCallReplacementAsync : public AddParticipantByCallTransferAsync {
public:
    AddParticipantByPstnCallReplacementAsync(const std::shared_ptr<fsm::StateContextBase>& context,
                                             const std::shared_ptr<Participant>& participant,
                                             const std::shared_ptr<EndpointCall>& call);
    ~AddParticipantByPstnCallReplacementAsync() override;

    // Fills the inner dial-out's replacement data from the call.
    void Begin() override;
    void Execute() override;
};

}  // namespace conference::participants::lync
