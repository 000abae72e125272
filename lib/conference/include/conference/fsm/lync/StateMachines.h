#pragma once

// The four Lync conference machines, one per way into a conference, with
// the Lync pending and setup states. Each machine registers Finished, the
// Lync Active, its setup state and its pending state, in that order, and
// starts in the pending state. The setup states build their steps through a
// step factory; the default one makes the real steps.

#include <memory>
#include <vector>

#include "conference/fsm/AcceptPendingState.h"
#include "conference/fsm/AcceptingState.h"
#include "conference/fsm/InitializingState.h"
#include "conference/fsm/StateMachine.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm {
class ConfProvisionStep;
}

namespace conference::fsm::lync {

class ConferenceInviteAcceptStep;
class ConfProvisioningSubscriptionStep;
class CreateConferenceStep;

// The role the local user adds itself to the focus with.
inline constexpr const char* kUserRole = "presenter";

enum class StepKind {
    InviteAccept,
    ProvisioningSubscription,
    CreateConference,
    AddSelf,
    ConfInfoSubscription,
    CanStartAddingParticipants,
    MakeCall,
    CallAnswer,
    StartAddingParticipants,
};

class StepFactory {
public:
    virtual ~StepFactory() = default;
    virtual std::shared_ptr<ConfProvisionStep> NewStep(
        StepKind kind, State* state, const std::shared_ptr<StateContextBase>& context) const;
    // The real steps.
    static std::shared_ptr<const StepFactory> Default();
};

using StepFactoryPtr = std::shared_ptr<const StepFactory>;

// A setup state whose steps are `kinds`, in order, made by `factory`.
template <class Base>
class StepListState : public Base {
public:
    StepListState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                  StepFactoryPtr factory, std::vector<StepKind> kinds)
        : Base(machine, std::move(context)),
          m_factory(factory ? std::move(factory) : StepFactory::Default()),
          m_kinds(std::move(kinds)) {}

    void OnStepCollectionCreating() override {
        for (const StepKind kind : m_kinds) {
            this->AddStep(m_factory->NewStep(kind, this, this->GetContext()));
        }
        this->ResetSteps();
    }

private:
    StepFactoryPtr m_factory;
    std::vector<StepKind> m_kinds;
};

// Waits for the user's answer to a received invitation; the invitation
// withdrawn by the inviter ends the conference.
class AcceptPendingState : public conference::fsm::AcceptPendingState,
                           public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    using conference::fsm::AcceptPendingState::AcceptPendingState;
    ~AcceptPendingState() override;

    void Enter(State* previous) override;
    void Release() override;
    // Keeps the reason of a withdrawn invitation for the Finished state.
    void Exit(State* next) override;
    void OnError(long code) override;
    using ProtoEventHandlerDefaultImpl::OnError;

private:
    bool m_registered = false;
    bool m_withdrawn = false;
};

// Waits for the user's (or the service's) answer to a call from a focus.
class MCUCallAcceptPendingState : public AcceptPendingState {
public:
    using AcceptPendingState::AcceptPendingState;
    void Enter(State* previous) override;
    void Release() override;
};

// Accepts a received invitation and joins its conference.
class AcceptingState : public StepListState<conference::fsm::AcceptingState> {
public:
    using ConferenceInviteAcceptStep = ::conference::fsm::lync::ConferenceInviteAcceptStep;
    AcceptingState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                   StepFactoryPtr factory = nullptr);
};

// Joins the conference of a focus's call and answers that call.
class MCUCallAcceptingState : public StepListState<conference::fsm::AcceptingState> {
public:
    MCUCallAcceptingState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                          StepFactoryPtr factory = nullptr);
};

// Joins a known conference URI.
class JoinToConferenceInitializingState
    : public StepListState<conference::fsm::InitializingState> {
public:
    JoinToConferenceInitializingState(StateMachine* machine,
                                      std::shared_ptr<StateContextBase> context,
                                      StepFactoryPtr factory = nullptr);
};

// Creates a new conference at the focus factory and joins it.
class InitializingState : public StepListState<conference::fsm::InitializingState> {
public:
    using ConfProvisioningSubscriptionStep =
        ::conference::fsm::lync::ConfProvisioningSubscriptionStep;
    using CreateConferenceStep = ::conference::fsm::lync::CreateConferenceStep;
    InitializingState(StateMachine* machine, std::shared_ptr<StateContextBase> context,
                      StepFactoryPtr factory = nullptr);
};

class OnIncomingInvitationToConferenceStateMachine : public StateMachine {
public:
    // `context` is an incoming Lync context.
    explicit OnIncomingInvitationToConferenceStateMachine(
        std::shared_ptr<StateContextBase> context, StepFactoryPtr steps = nullptr);
    ~OnIncomingInvitationToConferenceStateMachine() override;
};

class OnReceivedCallFromConferenceStateMachine : public StateMachine {
public:
    explicit OnReceivedCallFromConferenceStateMachine(std::shared_ptr<StateContextBase> context,
                                                      StepFactoryPtr steps = nullptr);
    ~OnReceivedCallFromConferenceStateMachine() override;
};

class OnJoinToConferenceStateMachine : public StateMachine {
public:
    explicit OnJoinToConferenceStateMachine(std::shared_ptr<StateContextBase> context,
                                            StepFactoryPtr steps = nullptr);
    ~OnJoinToConferenceStateMachine() override;
};

class NewConferenceStateMachine : public StateMachine {
public:
    // `context` is an outgoing Lync context.
    explicit NewConferenceStateMachine(std::shared_ptr<StateContextBase> context,
                                       StepFactoryPtr steps = nullptr);
    ~NewConferenceStateMachine() override;
};

}  // namespace conference::fsm::lync
