#pragma once

// Adding a participant to a Lync focus conference. The dial-out asks the
// focus, with a C3P addUser request in an INFO of the conference's user
// session, to call the participant; the focus answers with the SIP response
// to that INFO or with a C3P response in an INFO of its own. Results reach
// the conference as internal events and the manager (or an enclosing
// operation) as participant-operation events. A delegated operation does not
// act on protocol results itself: it only passes them up. Used on the
// engine's default dispatcher only.

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/ParticipantTypes.h"
#include "conference/UniErrorInfo.h"
#include "conference/fsm/AddParticipantOperation.h"
#include "conference/fsm/ParticipantOperationEventHandler.h"
#include "conference/lync/SessionOperation.h"
#include "zor/base/EventSource.h"
#include "zor/msproto/ProtoEventHandler.h"
#include "zor/sip/SipStatusCode.h"

class SipRequest;
class SipResponse;

namespace zor::sip {
class Call;
}
namespace zor::msproto {
class ConfInviteSession;
}
namespace conference {
class Participant;
}
namespace conference::fsm::lync {
class ConferenceStateContext;
}
namespace conference::lync {
class UserSession;
}

namespace conference::participants::lync {

class AddParticipantAsync : public fsm::AddParticipantOperation,
                            public conference::lync::SessionOperation {
public:
    using Operations = ::events::EventSource<fsm::events::ParticipantOperationEventHandler*>;
    using fsm::AsyncOperation::OnError;
    using ProtoEventHandlerDefaultImpl::OnError;
    using ProtoEventHandlerDefaultImpl::OnResponse;

    AddParticipantAsync(const std::shared_ptr<fsm::StateContextBase>& context,
                        const std::shared_ptr<Participant>& participant, bool delegated);
    ~AddParticipantAsync() override;

    // Began, then the context's offer-audio and offer-video flags.
    void Begin() override;
    void Cancel() override;
    void OnTerminate() override;
    // Drops the participant, lets every conference-event handler go, then
    // the context.
    void Release() override;

    // Protocol events of the session the operation is registered on.
    void OnError(const SipStatusCode& status) override;
    void OnResponse(const std::shared_ptr<SipResponse>& response) override;
    void OnRequest(const std::shared_ptr<SipRequest>& request) override;

    // What a protocol result means for the participant.
    virtual void DoOnError(SipStatusCode::Code code);
    virtual void DoOnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                              const conference::UniErrorInfo* error);
    virtual void DoOnRequest(KDParticipantReasonCode reason,
                             const std::shared_ptr<SipRequest>& request,
                             const conference::UniErrorInfo* error);
    // Ends as disconnected with the reason and value, no error information.
    virtual void OnError(KDParticipantReasonCode reason, long value);
    virtual void OnComplete(KDParticipantState state, KDParticipantReasonCode reason, long value,
                            const conference::UniErrorInfo* error);

    virtual void SetReplacedCallID(const std::string& id) { m_replacedCallId = id; }
    virtual void SetConversationID(const std::string& id) { m_conversationId = id; }
    virtual void SetContact(const std::string& contact) { m_contact = contact; }
    virtual void SetFromTag(const std::string& tag) { m_fromTag = tag; }
    virtual void SetToTag(const std::string& tag) { m_toTag = tag; }
    virtual std::string GetConversationID() const { return m_conversationId; }

    // The participant's alternate URI learnt from a call's remote contact
    // (only one with "opaque=user") or from a SIP URL text: announced to the
    // conference and answered normalized; "" when there is none.
    std::string TrySetParticipantAlternateAddress(zor::sip::Call* call);
    std::string TrySetParticipantAlternateAddress(const std::string& address);

    const std::shared_ptr<Participant>& GetParticipant() const { return m_participant; }
    bool IsDelegated() const { return m_delegated; }
    bool IsAudioAvailable() const { return m_audioAvailable; }
    bool IsVideoAvailable() const { return m_videoAvailable; }
    void SetAudioAvailable(bool on) { m_audioAvailable = on; }
    void SetVideoAvailable(bool on) { m_videoAvailable = on; }
    const conference::UniErrorInfo& GetErrorInfo() const { return m_errorInfo; }

protected:
    fsm::lync::ConferenceStateContext* LyncContext() const;
    // Raises OperationCompletedEvent on the participant-operation source.
    void RaiseCompleted(KDParticipantReasonCode reason);
    // The completion of the dial-out and the invitation: the manager hears
    // of it always; a began operation reports the state and fails; an
    // executing one reports the state (after `learn`, which may announce
    // an alternate URI) and ends by the reason (`succeeding` first).
    void Complete(KDParticipantState state, KDParticipantReasonCode reason, long value,
                  const std::function<void()>& learn, const std::function<void()>& succeeding);

    bool m_audioAvailable = false;
    bool m_videoAvailable = false;
    std::string m_conversationId;
    std::string m_replacedCallId;
    std::string m_contact;
    std::string m_fromTag;
    std::string m_toTag;
    conference::UniErrorInfo m_errorInfo;

private:
    std::shared_ptr<Participant> m_participant;
    bool m_delegated;
};

// The focus calls the participant.
class AddParticipantDialOut : public AddParticipantAsync {
public:
    AddParticipantDialOut(const std::shared_ptr<fsm::StateContextBase>& context,
                          const std::shared_ptr<Participant>& participant, bool delegated);
    ~AddParticipantDialOut() override;

    void Execute() override;
    void Cancel() override;
    void OnTerminate() override;
    void Release() override;
    InviteMethod GetInviteMethod() const override { return DialOut; }
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason, long value,
                    const conference::UniErrorInfo* error) override;
    // A session error by number (a transport failure) ends an executing
    // operation that acts by itself; -1 (a request without a body) and 0
    // are no failure.
    void OnError(long code) override;
    using AddParticipantAsync::OnError;

    // Leaves the user session it registered on, even one the context has
    // let go since.
    void RemoveAddUserSessionEventHandler();

protected:
    // Builds the request of `Request`, sends it in an INFO and announces the
    // endpoint entity it drew.
    template <class Request>
    void SendDialOut();
};

// The client sends the participant's client a conferencing invitation that
// names the focus and the conversation; that client joins by itself.
class AddParticipantAppInvite : public AddParticipantAsync {
public:
    // Audio and video as the context offers them.
    AddParticipantAppInvite(const std::shared_ptr<fsm::StateContextBase>& context,
                            const std::shared_ptr<Participant>& participant, bool delegated);
    AddParticipantAppInvite(const std::shared_ptr<fsm::StateContextBase>& context,
                            const std::shared_ptr<Participant>& participant, bool audioAvailable,
                            bool videoAvailable, bool delegated);
    ~AddParticipantAppInvite() override;

    // Throws ConferenceException ("Incorrect Remote Address", 206) when the
    // target is not accepted as the session's remote address.
    void Execute() override;
    void Cancel() override;
    void OnTerminate() override;
    void Release() override;
    InviteMethod GetInviteMethod() const override { return ApplicationInvitation; }
    void OnComplete(KDParticipantState state, KDParticipantReasonCode reason, long value,
                    const conference::UniErrorInfo* error) override;
    using AddParticipantAsync::OnError;

    const std::shared_ptr<zor::msproto::ConfInviteSession>& GetInviteSession() const {
        return m_invite;
    }

private:
    // Leaves the session and hangs it up while its invitation is open.
    void HangupInvite(const char* where);

    std::shared_ptr<zor::msproto::ConfInviteSession> m_invite;
};

// The dial-out for chat only.
class AddNonAVParticipant : public AddParticipantDialOut {
public:
    AddNonAVParticipant(const std::shared_ptr<fsm::StateContextBase>& context,
                        const std::shared_ptr<Participant>& participant, bool delegated);
    ~AddNonAVParticipant() override;

    void Execute() override;
};

// The invitation first; when the invitee's client refuses it with 415, once,
// the dial-out. The sub-operations are delegated: their protocol results
// come up here, are acted on through the current one, and its completion
// ends this operation. Their conference events are passed on to this
// operation's conference-event handlers.
class AddParticipantAnyWay : public AddParticipantAsync,
                             public fsm::events::ParticipantOperationEventHandlerDefaultImpl {
public:
    AddParticipantAnyWay(const std::shared_ptr<fsm::StateContextBase>& context,
                         const std::shared_ptr<Participant>& participant, bool delegated);
    AddParticipantAnyWay(const std::shared_ptr<fsm::StateContextBase>& context,
                         const std::shared_ptr<Participant>& participant, bool audioAvailable,
                         bool videoAvailable, bool delegated);
    ~AddParticipantAnyWay() override;

    void Execute() override;
    void Cancel() override;
    void OnTerminate() override;
    void Release() override;
    // The current sub-operation's method; NotChosen without one.
    InviteMethod GetInviteMethod() const override;
    void DoOnError(SipStatusCode::Code code) override;
    void DoOnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                      const conference::UniErrorInfo* error) override;
    void DoOnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>& request,
                     const conference::UniErrorInfo* error) override;
    void SetConversationID(const std::string& id) override;

    // A sub-operation's results.
    void OnError(SipStatusCode::Code code) override;
    void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                    const conference::UniErrorInfo* error) override;
    void OnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>& request,
                   const conference::UniErrorInfo* error) override;
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& context,
                              const std::string& operationID,
                              const std::shared_ptr<conference::Participant>& participant,
                              KDParticipantReasonCode reason) override;
    using AddParticipantAsync::OnError;
    using AddParticipantAsync::OnRequest;
    using AddParticipantAsync::OnResponse;

    void SwitchToDialOutMethod();
    const std::deque<std::shared_ptr<AddParticipantAsync>>& GetOperations() const {
        return m_operations;
    }

private:
    // The handler registered on the sub-operations: a source releases the
    // handlers it lets go, which must not release this operation.
    class Relay : public fsm::events::ParticipantOperationEventHandler,
                  public conference::internal::events::ConferenceStateEventHandlerDefaultImpl {
    public:
        explicit Relay(AddParticipantAnyWay& owner) : m_owner(owner) {}
        void OnError(SipStatusCode::Code code) override { m_owner.OnError(code); }
        void OnResponse(SipStatusCode::Code code, const std::shared_ptr<SipResponse>& response,
                        const conference::UniErrorInfo* error) override {
            m_owner.OnResponse(code, response, error);
        }
        void OnRequest(KDParticipantReasonCode reason, const std::shared_ptr<SipRequest>& request,
                       const conference::UniErrorInfo* error) override {
            m_owner.OnRequest(reason, request, error);
        }
        void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>& context,
                                  const std::string& operationID,
                                  const std::shared_ptr<conference::Participant>& participant,
                                  KDParticipantReasonCode reason) override {
            m_owner.OnOperationCompleted(context, operationID, participant, reason);
        }
        void OnParticipantStateChangesOperationCompleted(
            const std::shared_ptr<Participant>& participant, KDParticipantState state,
            KDParticipantReasonCode reason, long value) override;
        void OnNewValueOfParticipantAlternateURI(const std::shared_ptr<Participant>& participant,
                                                 const std::string& uri) override;
        void OnNewValueOfParticipantEndpointID(const std::shared_ptr<Participant>& participant,
                                               const std::string& endpointId) override;

    private:
        AddParticipantAnyWay& m_owner;
    };

    void Listen(const std::shared_ptr<AddParticipantAsync>& operation);
    void Unlisten(const std::shared_ptr<AddParticipantAsync>& operation);
    // Runs `step` on a sub-operation; a completion it reports ends this
    // operation only once the sub-operation has told all (its participant
    // state among it) and returned.
    void Through(const std::function<void()>& step);

    Relay m_relay{*this};
    int m_depth = 0;
    bool m_endPending = false;
    KDParticipantReasonCode m_endReason = KDPRC_Success;
    std::deque<std::shared_ptr<AddParticipantAsync>> m_operations;
    bool m_switched = false;
};

}  // namespace conference::participants::lync
